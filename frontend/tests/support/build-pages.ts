// Builds test pages the way the app's pages are built (a production build
// for the app's browser, the app's images and styles), into `outDir`.

import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { build, type PluginOption } from 'vite';
import { TARGET } from '../../vite.config';

const FRONTEND = resolve(__dirname, '../..');

export interface TestPages {
  root: string; // the folder of the pages' sources
  pages?: string[]; // their .html files in `root`; unset: index.html alone
  outDir: string;
  plugins?: PluginOption[]; // beside React
}

export async function buildTestPages({ root, pages, outDir, plugins = [] }: TestPages): Promise<void> {
  // A production build, as the app's, also under a test runner's NODE_ENV
  // ("test" would give React's development build).
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    await build({
      configFile: false,
      logLevel: 'warn',
      mode: 'production',
      root,
      base: './',
      publicDir: resolve(FRONTEND, '../resources/page'),
      plugins: [react(), ...plugins],
      css: { postcss: FRONTEND },
      build: {
        target: TARGET,
        cssTarget: TARGET,
        outDir,
        emptyOutDir: true,
        rollupOptions: pages
          ? { input: Object.fromEntries(pages.map((page) => [page.replace(/\.html$/, ''), resolve(root, page)])) }
          : undefined,
      },
    });
  } finally {
    if (nodeEnv === undefined) {
      delete process.env.NODE_ENV;
    } else {
      process.env.NODE_ENV = nodeEnv;
    }
  }
}
