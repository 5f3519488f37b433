// Builds the page test harnesses (tests/harness/*.html: one screen inside
// the window frame) the way the app's pages are built, into a temporary
// folder that the tests serve from loopback.

import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { build } from 'vite';
import { converterFormats } from '../../scripts/converter-formats.mjs';

const HARNESS = resolve(__dirname, '../harness');

export interface BuiltHarness {
  dir: string;
  remove(): void;
}

export async function buildHarness(): Promise<BuiltHarness> {
  const dir = mkdtempSync(join(tmpdir(), 'vantorel-harness-'));
  const pages = readdirSync(HARNESS).filter((file) => file.endsWith('.html'));
  // Built as the app's pages are: the test runner's NODE_ENV ("test") would
  // give React's development build.
  const testEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    await buildPages(dir, pages);
  } finally {
    if (testEnv === undefined) {
      delete process.env.NODE_ENV;
    } else {
      process.env.NODE_ENV = testEnv;
    }
  }
  // The file server answers unknown paths with the main page.
  writeFileSync(join(dir, 'index.html'), '<!doctype html><title>Harness</title>\n');
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

async function buildPages(dir: string, pages: string[]): Promise<void> {
  await build({
    configFile: false,
    logLevel: 'warn',
    mode: 'production',
    root: HARNESS,
    base: './',
    publicDir: resolve(__dirname, '../../../resources/page'),
    plugins: [react(), converterFormats()],
    build: {
      target: 'chrome102',
      cssTarget: 'chrome102',
      outDir: dir,
      emptyOutDir: true,
      rollupOptions: { input: Object.fromEntries(pages.map((page) => [page.replace(/\.html$/, ''), join(HARNESS, page)])) },
    },
  });
}
