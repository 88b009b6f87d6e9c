// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import type { UpdateStatus } from '../bridge/records';
import { h } from './dom';
import { UPDATE_STATUS_TEXTS, updatesPanel, type UpdatesHost } from './updates-panel';

async function settle() {
  for (let i = 0; i < 10; i++) await new Promise((ok) => setTimeout(ok, 0));
}

const status = (state: UpdateStatus['state'], checkedAt = 0): UpdateStatus => ({ version: '1.2.3', state, checkedAt, canRestart: true });

interface Rig {
  host: UpdatesHost;
  calls: string[];
  timers: { fn: () => void; ms: number }[];
  section: { button: HTMLElement; panel: HTMLElement };
  indicator: HTMLButtonElement;
  shell: HTMLElement;
  refresh: () => void;
  text(): string;
  primary(): HTMLButtonElement;
  dialog(): HTMLDialogElement;
}

function rig(options: {
  web?: boolean;
  statuses?: (UpdateStatus | null)[];
  checks?: (UpdateStatus | Error)[];
  notes?: (string[] | Error)[];
  save?: () => Promise<boolean>;
  restart?: () => Promise<void>;
}): Rig {
  const calls: string[] = [];
  const timers: { fn: () => void; ms: number }[] = [];
  const statuses = [...(options.statuses ?? [])];
  const checks = [...(options.checks ?? [])];
  const notes = [...(options.notes ?? [])];
  const host: UpdatesHost = {
    getStatus: async () => {
      calls.push('status');
      return statuses.length > 1 ? statuses.shift()! : (statuses[0] ?? null);
    },
    check: async () => {
      calls.push('check');
      const next = checks.length > 1 ? checks.shift()! : checks[0];
      if (next instanceof Error) throw next;
      return next;
    },
    restart: async () => {
      calls.push('restart');
      await options.restart?.();
    },
    reload: () => calls.push('reload'),
    releaseNotes: async (version) => {
      calls.push('notes ' + version);
      const next = notes.length > 1 ? notes.shift()! : (notes[0] ?? []);
      if (next instanceof Error) throw next;
      return next;
    },
    timers: {
      now: () => 0,
      setTimeout: (fn, ms) => timers.push({ fn, ms }),
      clearTimeout: () => undefined,
    },
    formatTime: (ms) => `T${ms}`,
    doc: document,
    win: window,
  };
  const section = { button: h('button', null, 'Updates'), panel: h('div') };
  const indicator = h('button', { class: 'zelvaquip-btn zelvaquip-update-indicator', hidden: true }, 'Update');
  const shell = h('div');
  document.body.replaceChildren(shell, section.panel);
  const save = options.save ?? (async () => (calls.push('save'), true));
  const refresh = updatesPanel(section, save, { indicator, shell, web: !!options.web, host });
  return {
    host,
    calls,
    timers,
    section,
    indicator,
    shell,
    refresh,
    text: () => section.panel.querySelector('[role="status"]')!.textContent ?? '',
    primary: () => section.panel.querySelector<HTMLButtonElement>('.zelvaquip-btn-primary')!,
    dialog: () => shell.querySelector('dialog')!,
  };
}

describe('the updates panel on the desktop', () => {
  it('stays hidden and sets up nothing when updates are disabled', async () => {
    const r = rig({ statuses: [null] });
    await settle();
    expect(r.section.button.hidden).toBe(true);
    expect(r.indicator.hidden).toBe(true);
    expect(r.timers).toEqual([]);
    expect(r.calls).toEqual(['status']);
  });

  it('shows the state in words, with the last check as a hint', async () => {
    const r = rig({ statuses: [status('current', 5)] });
    await settle();
    expect(r.section.button.hidden).toBe(false);
    expect(r.section.panel.querySelector('h3')!.textContent).toBe('Zelva Quip 1.2.3');
    expect(r.text()).toBe(UPDATE_STATUS_TEXTS.current);
    expect(r.section.panel.querySelector('.zelvaquip-option-hint')!.textContent).toBe('Last checked T5');
    expect(r.primary().textContent).toBe('Check for updates');
    expect(r.timers.map((t) => t.ms)).toEqual([900_000]);
  });

  it('looks again after 1200 ms while the background check has not finished', async () => {
    const r = rig({ statuses: [status(''), status('current')] });
    await settle();
    expect(r.section.panel.querySelector('.zelvaquip-option-hint')!.textContent).toBe('');
    expect(r.timers.map((t) => t.ms)).toEqual([1200, 900_000]);
    r.timers[0].fn();
    await settle();
    expect(r.text()).toBe(UPDATE_STATUS_TEXTS.current);
  });

  it('offers a staged bundle and restarts into it after saving', async () => {
    const r = rig({ statuses: [status('staged')], notes: [['Faster search']] });
    await settle();
    expect(r.indicator.hidden).toBe(false);
    expect(r.indicator.title).toBe('Update ready');
    expect(r.indicator.getAttribute('aria-label')).toBe('Update ready, view changes');
    expect(r.text()).toBe('Update downloaded and ready to install.');
    expect(r.primary().textContent).toBe('Restart to update');
    expect([...r.dialog().querySelectorAll('li')].map((li) => li.textContent)).toEqual(['Faster search']);
    r.primary().click();
    await settle();
    expect(r.calls.slice(-2)).toEqual(['save', 'restart']);
    expect(r.text()).toBe('Restarting…');
    expect(r.primary().disabled).toBe(true);
  });

  it.each([
    ['the save fails', async () => false, async () => undefined, 'Couldn’t save your changes. Zelva Quip stayed open. Try again.'],
    ['the restart fails', async () => true, async () => Promise.reject(new Error('no update ready to restart')), 'Couldn’t restart. Fully close and reopen Zelva Quip to apply the update.'],
  ])('stays usable when %s', async (_name, save, restart, notice) => {
    const r = rig({ statuses: [status('staged')], save, restart });
    await settle();
    r.primary().click();
    await settle();
    expect(r.text()).toBe(notice);
    expect(r.primary().disabled).toBe(false);
    expect(r.primary().textContent).toBe('Restart to update');
  });

  it('keeps the dialog open on Escape while restarting', async () => {
    let finish: () => void = () => undefined;
    const r = rig({ statuses: [status('staged')], restart: () => new Promise<void>((ok) => (finish = ok)) });
    await settle();
    r.indicator.click();
    expect(r.dialog().open).toBe(true);
    r.dialog().querySelector<HTMLButtonElement>('footer .zelvaquip-btn-primary')!.click();
    await settle();
    const cancel = new Event('cancel', { cancelable: true });
    r.dialog().dispatchEvent(cancel);
    expect(cancel.defaultPrevented).toBe(true);
    expect(r.dialog().querySelector<HTMLButtonElement>('.zelvaquip-btn-secondary')!.disabled).toBe(true);
    finish();
  });

  it('downloads on request, and tells when that fails', async () => {
    const r = rig({ statuses: [status('current')], checks: [status('error')], notes: [['New editor']] });
    await settle();
    expect(r.indicator.title).toBe('Update available');
    expect(r.primary().textContent).toBe('Download update');
    expect(r.text()).toBe('A new editor update is available.');
    r.primary().click();
    await settle();
    expect(r.calls).toContain('check');
    expect(r.text()).toBe('Couldn’t download the update. Try again.');
  });

  it('hides release notes after a rollback', async () => {
    const r = rig({ statuses: [status('rollback')], notes: [['New editor']] });
    await settle();
    expect(r.indicator.hidden).toBe(true);
    expect(r.text()).toBe(UPDATE_STATUS_TEXTS.rollback);
  });

  it('keeps quiet about missing release notes while a bundle is staged', async () => {
    const r = rig({ statuses: [status('staged')], notes: [new Error('Release information unavailable')] });
    await settle();
    expect(r.text()).toBe('Update downloaded and ready to install.');
    r.primary().click(); // restartable: the switch-over, not a refresh
    await settle();
    expect(r.calls).toContain('restart');
  });
});

describe('the updates panel in a browser', () => {
  it('reloads into a newer release after saving', async () => {
    const r = rig({ web: true, notes: [['Faster search']] });
    await settle();
    expect(r.calls[0]).toBe('notes null');
    expect(r.indicator.hidden).toBe(false);
    expect(r.primary().textContent).toBe('Reload to update');
    expect(r.text()).toBe('Reload Zelva Quip to use the latest version.');
    r.primary().click();
    await settle();
    expect(r.calls.slice(-2)).toEqual(['save', 'reload']);
  });

  it('shows nothing when the page is the newest release', async () => {
    const r = rig({ web: true, notes: [[]] });
    await settle();
    expect(r.indicator.hidden).toBe(true);
    expect(r.text()).toBe(UPDATE_STATUS_TEXTS['']);
  });
});
