import js from '@eslint/js';
import tseslint from 'typescript-eslint';

// The editor's text model and its commands run without a page: they may not
// reach the view, the controller, the bridge or the shell, nor any global of
// the browser. The controller hands them what they need.
const PAGE_GLOBALS = [
  'window',
  'document',
  'navigator',
  'globalThis',
  'self',
  'location',
  'localStorage',
  'sessionStorage',
  'Node',
  'Element',
  'HTMLElement',
  'HTMLDivElement',
  'HTMLInputElement',
  'HTMLTextAreaElement',
  'SVGElement',
  'Text',
  'Range',
  'Selection',
  'DOMRect',
  'Event',
  'UIEvent',
  'KeyboardEvent',
  'MouseEvent',
  'PointerEvent',
  'InputEvent',
  'ClipboardEvent',
  'DragEvent',
  'FocusEvent',
  'CompositionEvent',
  'requestAnimationFrame',
  'cancelAnimationFrame',
  'getComputedStyle',
  'getSelection',
  'matchMedia',
  'ResizeObserver',
  'MutationObserver',
].map((name) => ({ name, message: 'Editor model and commands run without a page: the view or the controller does this.' }));

// The same names as types: a signature that takes an element is view code.
// Range and Selection are left out, being also the editor's own records.
const PAGE_TYPES = Object.fromEntries(
  ['Window', 'Document', ...PAGE_GLOBALS.map((g) => g.name)]
    .filter((name) => /^[A-Z]/.test(name) && name !== 'Range' && name !== 'Selection')
    .map((name) => [
      name,
      'Editor model and commands know no page elements or events.',
    ]),
);

// The page's entry hands the editor what it needs of the bridge (the
// clipboard reader) and the shell drives it; the editor reaches neither.
const NOT_FROM_EDITOR = [
  { group: ['**/bridge/**', '**/shell/**'], message: 'The editor knows nothing of the page shell or the native bridge.' },
];

const NOT_FROM_MODEL_OR_COMMANDS = [
  { group: ['**/view', '**/view/**'], message: 'The view depends on the model and commands, never the other way round.' },
  { group: ['**/editor', '**/editor-driver'], message: 'The controller composes the model and commands; they do not reach back.' },
  ...NOT_FROM_EDITOR,
];

export default tseslint.config(
  { ignores: ['build/**', 'build-*/**', 'node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.ts'],
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      '@typescript-eslint/consistent-type-imports': 'error',
      'no-restricted-properties': [
        'error',
        { property: 'innerHTML', message: 'Build elements with DOM calls; text never passes through innerHTML.' },
        { property: 'outerHTML', message: 'Build elements with DOM calls.' },
      ],
      eqeqeq: ['error', 'always', { null: 'ignore' }],
    },
  },
  {
    files: ['page/editor/*.ts', 'page/editor/view/**/*.ts'],
    rules: {
      'no-restricted-imports': ['error', { patterns: NOT_FROM_EDITOR }],
    },
  },
  {
    files: ['page/editor/model/**/*.ts'],
    rules: {
      'no-restricted-globals': ['error', ...PAGE_GLOBALS],
      '@typescript-eslint/no-restricted-types': ['error', { types: PAGE_TYPES }],
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            ...NOT_FROM_MODEL_OR_COMMANDS,
            { group: ['**/commands', '**/commands/**'], message: 'The model is the bottom layer: commands build on it.' },
          ],
        },
      ],
    },
  },
  {
    files: ['page/editor/commands/**/*.ts'],
    rules: {
      'no-restricted-globals': ['error', ...PAGE_GLOBALS],
      '@typescript-eslint/no-restricted-types': ['error', { types: PAGE_TYPES }],
      'no-restricted-imports': ['error', { patterns: NOT_FROM_MODEL_OR_COMMANDS }],
    },
  },
);
