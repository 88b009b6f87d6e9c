/**
 * The one way the shell builds elements. String children always become text
 * nodes, so note titles, previews and tags can never be parsed as markup.
 */
export type Child = Node | string | number | null | undefined | false;
export type Children = Child | readonly Children[];

/** Attribute values: a string sets it, `true` sets it empty, `false`/absent skips it. */
export type Props = Record<string, string | number | boolean | null | undefined | EventListener>;

export function h<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  props?: Props | null,
  ...children: Children[]
): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  if (props) {
    for (const [name, value] of Object.entries(props)) {
      if (value == null || value === false) continue;
      if (typeof value === 'function') {
        if (!name.startsWith('on')) throw new Error(`handler for ${name} must start with "on"`);
        el.addEventListener(name.slice(2), value);
      } else if (name === 'class') {
        el.className = String(value);
      } else {
        el.setAttribute(name, value === true ? '' : String(value));
      }
    }
  }
  append(el, children);
  return el;
}

/** Appends children, turning every string into a text node. */
export function append(parent: Node, children: Children): void {
  if (children == null || children === false) return;
  if (Array.isArray(children)) {
    for (const c of children as readonly Children[]) append(parent, c);
    return;
  }
  if (typeof children === 'string' || typeof children === 'number') {
    parent.appendChild(document.createTextNode(String(children)));
    return;
  }
  parent.appendChild(children as Node);
}

/** Replaces every child of parent with the given children. */
export function replaceChildren(parent: Element, ...children: Children[]): void {
  parent.replaceChildren();
  append(parent, children);
}

/** Sets an element's text when it differs, so unchanged rows cost no layout. */
export function setText(el: Node, text: string): void {
  if (el.textContent !== text) el.textContent = text;
}
