// Builds the page test harnesses (tests/harness/*.html: one screen inside
// the window frame) into a temporary folder that the tests serve from
// loopback.

import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { converterFormats } from '../../scripts/converter-formats.mjs';
import { buildTestPages } from './build-pages';

const HARNESS = resolve(__dirname, '../harness');

export interface BuiltHarness {
  dir: string;
  remove(): void;
}

export async function buildHarness(): Promise<BuiltHarness> {
  const dir = mkdtempSync(join(tmpdir(), 'vantorel-harness-'));
  const pages = readdirSync(HARNESS).filter((file) => file.endsWith('.html'));
  await buildTestPages({ root: HARNESS, pages, outDir: dir, plugins: [converterFormats()] });
  // The file server answers unknown paths with the main page.
  writeFileSync(join(dir, 'index.html'), '<!doctype html><title>Harness</title>\n');
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
