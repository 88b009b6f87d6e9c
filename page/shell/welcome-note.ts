/** Written once into a new local vault. */
export const WELCOME_NOTE =
  [
    '# Welcome to Zelva Quip',
    '',
    'This is your first note. Edit it here, or start a new one from **Notes**.',
    '',
    '## Try it out',
    '',
    '- [ ] Type "/" on a new line to add a list or table',
    '- [ ] Hold a word on your phone to select and copy it',
    '- [ ] Type [[ to link another note',
    '',
    'Your notes are saved on this device. Sign in to open a separate, synced notebook.',
  ].join('\n') + '\n';
