// The chapters of the help dialog, in their order.

export const HELP_CHAPTER_IDS = ['modes', 'batch', 'auth', 'preview', 'export', 'optimize', 'automate'] as const;

export type HelpChapterId = (typeof HELP_CHAPTER_IDS)[number];

export const HELP_CHAPTERS: ReadonlyArray<{ id: HelpChapterId; title: string }> = [
  { id: 'modes', title: '1. Backup Modes' },
  { id: 'batch', title: '2. Batch Processing' },
  { id: 'auth', title: '3. Authentication Guide' },
  { id: 'preview', title: '4. Preview & Selection' },
  { id: 'export', title: '5. Formats' },
  { id: 'optimize', title: '6. Advanced Filter Settings' },
  { id: 'automate', title: '7. Task Management' },
];
