import { defineConfig } from 'vitest/config';
import { converterFormats } from './scripts/converter-formats.mjs';

export default defineConfig({
  test: {
    projects: [
      {
        plugins: [converterFormats()],
        test: {
          name: 'unit',
          include: ['tests/unit/**/*.test.{ts,tsx}'],
          environment: 'node',
          // The DOM tests drive whole screens with simulated typing; on a
          // loaded machine one can take longer than the default 5 s.
          testTimeout: 30_000,
          setupFiles: ['tests/unit/setup.ts'],
        },
      },
      {
        // The built pages in a real Chromium; `npm run build` comes first.
        test: {
          name: 'pages',
          include: ['tests/pages/**/*.test.ts'],
          environment: 'node',
          testTimeout: 60_000,
          hookTimeout: 60_000,
        },
      },
    ],
  },
});
