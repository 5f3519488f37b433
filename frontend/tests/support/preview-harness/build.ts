// Builds the folder-view harness page (index.html + main.tsx here) the way
// the app's pages are built, its security policy included, into `outDir`.

import { resolve } from 'node:path';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { contentSecurityPolicy, TARGET } from '../../../vite.config';

export async function buildPreviewHarness(outDir: string): Promise<void> {
  // A production build, as the app's, also under a test runner's NODE_ENV.
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    await buildHarness(outDir);
  } finally {
    process.env.NODE_ENV = nodeEnv;
  }
}

async function buildHarness(outDir: string): Promise<void> {
  await build({
    mode: 'production',
    configFile: false,
    logLevel: 'warn',
    root: __dirname,
    base: './',
    publicDir: resolve(__dirname, '../../../../resources/page'),
    plugins: [react(), contentSecurityPolicy()],
    build: { target: TARGET, cssTarget: TARGET, outDir, emptyOutDir: true },
    css: { postcss: resolve(__dirname, '../../..') },
  });
}
