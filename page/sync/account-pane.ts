import { h, setText } from '../shell/dom';
import type { SettingsPanel } from '../shell/settings-panel';
import { normalizeOrigin, type SyncConfig } from '../shell/sync-config';
import { SYNC_CONFIG_KEY, SYNC_SERVER_KEY, safeGet, safeSet } from '../shell/storage-keys';
import { revokeToken, signIn } from './account-api';
import { cleanDisplayName, type AccountPreferences } from './account-preferences';
import type { PruneResult } from './asset-sync';
import type { Fetch } from './sync-http';

/** What the pane needs of the running sync client. */
export interface AccountClient {
  pruneOrphanAssets(): Promise<PruneResult>;
  onStatus(listener: (status: string, message?: string) => void): () => void;
}

export interface AccountPaneHost {
  settings: SettingsPanel;
  /** The sidebar's account button and the status bar's sync indicator; both open the pane. */
  accountButton: HTMLButtonElement;
  syncIndicator: HTMLElement;
  config: SyncConfig | null;
  /** Where sign-in goes unless the user names another server. */
  defaultOrigin: string;
  storage: Storage;
  fetch: Fetch;
  /** Saves the open note; false when that failed. */
  save(): Promise<boolean>;
  client(): AccountClient | null;
  stopSync(): void;
  preferences: AccountPreferences | null;
  /** Emergency drafts waiting in this scope. */
  draftCount(): number;
  toast(message: string): void;
  reload(): void;
  /** Folder notes: no account pane actions. */
  folderMode(): boolean;
}

export const ACCOUNT_CATEGORY = 'account';
const NAME_ERROR = 'Use one line with up to 48 characters.';

/** The status line of the signed-in pane for a sync status. */
export function accountStatusText(status: string, message?: string): string {
  if (message) return status + ': ' + message;
  if (status === 'synced') return 'Connected & synced';
  if (status === 'disconnected') return 'Not connected';
  return status;
}

/** A labelled input; a button beside it stays outside the label, so it never joins the input's name. */
function field(label: string, input: HTMLInputElement, extra?: HTMLElement): HTMLElement {
  const labelled = h('label', { class: 'zelvaquip-field' }, h('span', null, label), input);
  return extra ? h('div', { class: 'zelvaquip-field-row' }, labelled, extra) : labelled;
}

/**
 * The "Account & sync" category of Settings: the sign-in and registration
 * form while signed out; the display name, status, image clean-up and
 * sign-out while signed in. Switching accounts always reloads the page.
 */
export class AccountPane {
  private lastStatus: [string, string | undefined] = ['disconnected', undefined];
  private statusLine: HTMLElement | null = null;

  constructor(private readonly host: AccountPaneHost) {
    host.settings.register({
      id: ACCOUNT_CATEGORY,
      label: 'Account & sync',
      build: (pane) => this.build(pane),
      leave: () => (this.statusLine = null),
      // Signed out, the pane is the sign-in page.
      signInPage: () => !host.config,
    });
    const open = () => host.settings.open(ACCOUNT_CATEGORY);
    host.accountButton.hidden = false;
    host.accountButton.addEventListener('click', open);
    host.syncIndicator.addEventListener('click', open);
    this.refreshButton();
    if (host.preferences) {
      const prefs = host.preferences;
      const previous = prefs.onChange;
      prefs.onChange = () => {
        previous();
        this.refreshButton();
      };
    }
  }

  /** Follows the client's status; called once the client exists. */
  follow(client: AccountClient): void {
    client.onStatus((status, message) => {
      this.lastStatus = [status, message];
      if (this.statusLine) setText(this.statusLine, accountStatusText(status, message));
    });
  }

  private refreshButton(): void {
    const button = this.host.accountButton;
    if (!this.host.config) {
      setText(button, 'Sign in');
      button.setAttribute('aria-label', 'Sign in');
      return;
    }
    const name = this.host.preferences?.displayName ?? '';
    setText(button, name || 'Account');
    button.setAttribute('aria-label', name ? 'Account, ' + name : 'Account');
  }

  private build(pane: HTMLElement): void {
    if (this.host.config) this.buildSignedIn(pane, this.host.config);
    else this.buildSignIn(pane);
  }

  // ---- signed out --------------------------------------------------------

  private buildSignIn(pane: HTMLElement): void {
    const host = this.host;
    let registering = false;
    let busy = false;
    const heading = h('h3', null);
    const hint = h('p', { class: 'zelvaquip-hint' });
    const server = h('input', { type: 'url', name: 'server', autocomplete: 'url', spellcheck: 'false' });
    server.value = safeGet(host.storage, SYNC_SERVER_KEY) || host.defaultOrigin;
    const email = h('input', { type: 'email', name: 'email', autocomplete: 'email', placeholder: 'you@example.com' });
    const password = h('input', { type: 'password', name: 'password', autocomplete: 'current-password' });
    const invite = h('input', { type: 'text', name: 'invite', placeholder: 'Paste your invite code' });
    const reveal = h('button', { type: 'button', class: 'zelvaquip-reveal' }, 'Show password');
    const submit = h('button', { type: 'submit', class: 'zelvaquip-primary' });
    const switchText = h('span', null);
    const switchButton = h('button', { type: 'button', class: 'zelvaquip-link' });
    const status = h('p', { class: 'zelvaquip-account-status', role: 'status' });
    const inviteField = field('Invite code', invite);
    const form = h(
      'form',
      { class: 'zelvaquip-account-form', novalidate: true },
      heading,
      hint,
      field('Server', server),
      field('Email', email),
      field('Password', password, reveal),
      inviteField,
      submit,
      h('p', { class: 'zelvaquip-switch' }, switchText, ' ', switchButton),
      status,
    );
    const hidePassword = () => {
      password.type = 'password';
      setText(reveal, 'Show password');
    };
    const mode = (register: boolean) => {
      if (registering && !register) invite.value = '';
      registering = register;
      setText(heading, register ? 'Create your account' : 'Sign in to Zelva Quip');
      setText(hint, register ? 'You’ll need a one-time invite code.' : 'Sync your notes across devices.');
      setText(submit, register ? 'Create account' : 'Sign in');
      setText(switchText, register ? 'Already have an account?' : 'New to Zelva Quip?');
      setText(switchButton, register ? 'Sign in' : 'Create account');
      password.placeholder = register ? 'At least 6 characters' : 'Enter your password';
      password.minLength = register ? 6 : 1;
      password.autocomplete = register ? 'new-password' : 'current-password';
      inviteField.hidden = !register;
      invite.required = register;
      setText(status, '');
      hidePassword();
    };
    mode(false);
    reveal.addEventListener('click', () => {
      const show = password.type === 'password';
      password.type = show ? 'text' : 'password';
      setText(reveal, show ? 'Hide password' : 'Show password');
    });
    switchButton.addEventListener('click', () => mode(!registering));
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      if (busy) return;
      void (async () => {
        const address = email.value.trim();
        if (!address || !password.value) return setText(status, 'Enter email and password');
        if (registering && !invite.value.trim()) {
          setText(status, 'Enter your invite code.');
          invite.focus();
          return;
        }
        const origin = normalizeOrigin(server.value.trim() || host.defaultOrigin);
        busy = submit.disabled = switchButton.disabled = true;
        setText(status, registering ? 'Creating account…' : 'Signing in…');
        try {
          const account = await signIn(host.fetch, origin, registering ? 'register' : 'login', address, password.value, invite.value.trim());
          password.value = '';
          invite.value = '';
          if (!(await host.save())) return setText(status, 'Save failed. Account not switched.');
          safeSet(host.storage, SYNC_SERVER_KEY, origin);
          host.storage.setItem(SYNC_CONFIG_KEY, JSON.stringify({ serverUrl: origin, vaultKey: account.vaultId, token: account.token, email: address }));
          host.stopSync();
          host.reload();
        } catch (error) {
          setText(status, error instanceof Error && error.message ? error.message : 'Network error');
        } finally {
          busy = submit.disabled = switchButton.disabled = false;
        }
      })();
    });
    pane.replaceChildren(form);
  }

  // ---- signed in -------------------------------------------------------

  private buildSignedIn(pane: HTMLElement, config: SyncConfig): void {
    const host = this.host;
    const prefs = host.preferences;
    const saved = () => prefs?.displayName ?? '';
    const heading = h('h3', null, saved() || 'Signed in');
    const name = h('input', { type: 'text', name: 'displayName', placeholder: 'Your name', maxlength: 200 });
    name.value = saved();
    const saveName = h('button', { type: 'submit', disabled: true }, 'Save name');
    const nameError = h('p', { class: 'zelvaquip-field-error', hidden: true }, NAME_ERROR);
    const status = h('p', { class: 'zelvaquip-account-status', role: 'status' }, accountStatusText(...this.lastStatus));
    this.statusLine = status;
    const clean = h('button', { type: 'button' }, 'Clean unused images');
    const signOut = h('button', { type: 'button', class: 'zelvaquip-danger' }, 'Sign out');
    clean.hidden = host.folderMode();
    name.addEventListener('input', () => {
      saveName.disabled = name.value.trim() === saved();
      nameError.hidden = true;
      name.removeAttribute('aria-invalid');
    });
    const profile = h(
      'form',
      { class: 'zelvaquip-profile', novalidate: true },
      field('Display name', name),
      h('p', { class: 'zelvaquip-hint' }, 'Shown in Settings and beside your cursor on other devices.'),
      nameError,
      saveName,
    );
    profile.addEventListener('submit', (e) => {
      e.preventDefault();
      const value = cleanDisplayName(name.value);
      if (value === null || !prefs) {
        nameError.hidden = false;
        name.setAttribute('aria-invalid', 'true');
        return;
      }
      prefs.set('displayName', value);
      name.value = value;
      saveName.disabled = true;
      setText(heading, value || 'Signed in');
      host.toast(value ? 'Name saved' : 'Name cleared');
    });
    clean.addEventListener('click', () => void this.cleanImages(status));
    signOut.addEventListener('click', () => {
      void (async () => {
        if (!(await host.save())) return setText(status, 'Save failed. Still signed in.');
        host.stopSync();
        revokeToken(host.fetch, config.serverUrl, config.vaultKey, config.token);
        host.storage.removeItem(SYNC_CONFIG_KEY);
        host.reload();
      })();
    });
    pane.replaceChildren(h('div', { class: 'zelvaquip-account' }, heading, h('p', { class: 'zelvaquip-account-email' }, config.email), profile, status, h('div', { class: 'zelvaquip-account-actions' }, clean, signOut)));
  }

  private async cleanImages(status: HTMLElement): Promise<void> {
    const host = this.host;
    if (!host.client()) return setText(status, 'Connect sync first to prune assets');
    setText(status, 'Cleaning unused assets…');
    try {
      const saved = await host.save();
      const client = host.client();
      if (!saved || !client || host.draftCount() > 0) return setText(status, 'Resolve unsaved drafts before cleaning images.');
      const result = await client.pruneOrphanAssets();
      setText(status, 'Cleaned ' + result.localPruned + ' local, ' + result.serverPruned + ' server orphan asset(s)');
    } catch {
      setText(status, 'Could not clean images.');
    }
  }
}
