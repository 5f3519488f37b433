export {};

// DOM tests drive whole screens; on a loaded machine a screen can take more
// than Testing Library's default second to show what a test waits for.
if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/react');
  configure({ asyncUtilTimeout: 10_000 });
}
