// Page benchmark of the folder view in Chromium: building and drawing the
// tree of 5,000 folders, showing 10,000 loaded message rows, and one
// quick-search keystroke over them. Prints the median and the slowest of
// several runs per case; the goal is under 100 ms for each.
//
// Run by bench/page/run.sh (from frontend/, with vite-node).

import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { buildPreviewHarness } from '../../frontend/tests/support/preview-harness/build';
import { installFakeHost } from '../../frontend/tests/support/fake-host.js';
import { serveDirectory } from '../../frontend/tests/support/static-server';

const frontend = resolve(__dirname, '../../frontend');
const { chromium } = createRequire(join(frontend, 'package.json'))('playwright-core') as typeof import('playwright-core');

const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const GOAL_MS = 100;
const CHROMIUM = process.env.VO_CHROMIUM ?? '/usr/bin/chromium';

const account = {
  server: 'imap.example.org',
  port: 993,
  user: 'bench@example.org',
  pass: 'bench',
  useSsl: true,
  tenantId: null,
  clientId: null,
  clientSecret: null,
};

// 50 top folders, each with 99 below it on two levels: INBOX is drawn
// expanded, the rest collapsed.
function nestedFolders() {
  const folders = [];
  for (let top = 0; top < 50; top += 1) {
    const root = top === 0 ? 'INBOX' : `Folder ${top}`;
    folders.push({ id: root, name: root, count: 10 + top, delimiter: '/' });
    for (let sub = 0; sub < 9; sub += 1) {
      const middle = `${root}/Project ${sub}`;
      folders.push({ id: middle, name: middle, count: sub, delimiter: '/' });
      for (let leaf = 0; leaf < 10 && folders.length % 100 !== 0; leaf += 1) {
        const id = `${middle}/Year ${2015 + leaf}`;
        folders.push({ id, name: id, count: leaf * 3, delimiter: '/' });
      }
    }
  }
  return folders.slice(0, 5000);
}

// 5,000 roots: every one of them is drawn.
function flatFolders() {
  return Array.from({ length: 5000 }, (_, i) => ({ id: `List ${i}`, name: `List ${i}`, count: i, delimiter: '.' }));
}

const WORDS = ['invoice', 'report', 'meeting', 'project', 'holiday', 'update', 'question', 'receipt'];
function rows(count: number) {
  return Array.from({ length: count }, (_, i) => ({
    id: String(100000 - i),
    from: `Sender ${i % 97} <sender${i % 97}@example.org>`,
    subject: `${WORDS[i % WORDS.length]} ${WORDS[(i * 7) % WORDS.length]} no. ${i}`,
    date: `Tue, ${1 + (i % 28)} Jan 2025 10:${String(i % 60).padStart(2, '0')}:33 +0000`,
    size: `${(i % 900) + 1}.${i % 10} KB`,
  }));
}

function summary(times: number[]) {
  const sorted = [...times].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1] };
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'vo-page-bench-'));
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
  const server = await (async () => {
    await buildPreviewHarness(dir);
    return serveDirectory(dir);
  })();
  const results: Array<[string, number[]]> = [];
  try {
    const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
    const manyRows = JSON.stringify(rows(10000));
    // The first page of INBOX answers 10,000 rows when asked to; until then
    // no page is answered, so only the tree is drawn.
    let answerRows = false;
    await page.exposeFunction('__benchAnswer', (_kind: string, name: string) =>
      name === 'fetch_emails' ? (answerRows ? [true, manyRows] : undefined) : [true, 'null'],
    );
    await page.addInitScript({
      content: `window.__fakeHost = (${installFakeHost.toString()})(window,
        (kind, name, argsJson) => window.__benchAnswer(kind, name, argsJson));
      // The moment a large answer reaches the page, before anything reads it.
      (() => {
        const transport = window.qt.webChannelTransport;
        let handler = null;
        Object.defineProperty(transport, 'onmessage', {
          get: () => handler,
          set: (next) => {
            handler = (message) => {
              if (message.data.length > 100000) window.__bigAnswerAt = performance.now();
              next(message);
            };
          },
        });
      })();`,
    });
    await page.goto(server.url + 'index.html');
    await page.waitForFunction(() => '__previewHarness' in window);
    // Yields to the page's event loop without the clamping of timers.
    await page.evaluate(() => {
      const w = window as unknown as Record<string, unknown>;
      w.__yield = () =>
        new Promise<void>((done) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => done();
          channel.port2.postMessage(null);
        });
    });

    for (const [label, folders] of [
      ['tree of 5,000 folders, nested (first draw)', nestedFolders()],
      ['tree of 5,000 folders, all roots (first draw)', flatFolders()],
    ] as const) {
      const times: number[] = [];
      for (let run = 0; run < RUNS; run += 1) {
        times.push(await page.evaluate((setup) => window.__previewHarness.mount(setup), { folders, credentials: account }));
      }
      results.push([label, times]);
    }

    // Ticking a check box rebuilds the list's marks and the tree.
    {
      const times: number[] = [];
      await page.evaluate((setup) => window.__previewHarness.mount(setup), { folders: flatFolders(), credentials: account });
      for (let run = 0; run < RUNS; run += 1) {
        times.push(
          await page.evaluate(async (id) => {
            const w = window as unknown as { __yield: () => Promise<void> };
            const badge = () => document.querySelector('[data-testid="selected-badge"]')?.textContent ?? '';
            const before = badge();
            const started = performance.now();
            document.querySelector<HTMLInputElement>(`[data-folder-id="${id}"] input[type="checkbox"]`)!.click();
            while (badge() === before) {
              await w.__yield();
            }
            document.body.getBoundingClientRect();
            return performance.now() - started;
          }, `List ${run * 2}`),
        );
      }
      results.push(['tick a check box among 5,000 folders', times]);
    }

    // The table alone, its 10,000 rows already in memory.
    {
      await page.evaluate((json) => {
        (window as unknown as { __rows: unknown }).__rows = JSON.parse(json);
      }, manyRows);
      const times: number[] = [];
      for (let run = 0; run < RUNS; run += 1) {
        times.push(
          await page.evaluate(() =>
            window.__previewHarness.mountTable((window as unknown as { __rows: Parameters<typeof window.__previewHarness.mountTable>[0] }).__rows),
          ),
        );
      }
      results.push(['draw the message table with 10,000 loaded rows', times]);
    }

    answerRows = true;
    {
      const times: number[] = [];
      for (let run = 0; run < RUNS; run += 1) {
        times.push(
          await page.evaluate(async (setup) => {
            const w = window as unknown as { __yield: () => Promise<void>; __bigAnswerAt?: number };
            w.__bigAnswerAt = undefined;
            window.__previewHarness.mount(setup);
            while (
              window.__previewHarness.state().emails.length !== 10000 ||
              document.querySelector('[data-testid="message-row"]') === null
            ) {
              await w.__yield();
            }
            document.body.getBoundingClientRect();
            return performance.now() - w.__bigAnswerAt!;
          }, { folders: nestedFolders(), credentials: account }),
        );
      }
      results.push(['10,000 rows in one answer, to the drawn view (with parsing)', times]);
    }

    {
      const times: number[] = [];
      for (let run = 0; run < RUNS; run += 1) {
        times.push(
          await page.evaluate(async (letter) => {
            const w = window as unknown as { __yield: () => Promise<void> };
            const field = document.querySelector<HTMLInputElement>('input[placeholder="Search..."]')!;
            const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
            // Back to all rows first, outside the measurement.
            setValue.call(field, '');
            field.dispatchEvent(new Event('input', { bubbles: true }));
            await w.__yield();
            const firstRow = () => document.querySelector('[data-testid="message-row"]')?.getAttribute('data-row-id');
            const before = firstRow();
            const started = performance.now();
            setValue.call(field, letter);
            field.dispatchEvent(new Event('input', { bubbles: true }));
            while (firstRow() === before) {
              await w.__yield();
            }
            document.body.getBoundingClientRect();
            return performance.now() - started;
          }, ['h', 'q', 'y', 'h', 'q', 'y', 'h', 'q', 'y'][run % 9]),
        );
      }
      results.push(['one quick-search keystroke over 10,000 rows', times]);
    }
  } finally {
    await browser.close();
    await server.close();
    rmSync(dir, { recursive: true, force: true });
  }

  console.log(`\nFolder view in Chromium (${RUNS} runs each; goal under ${GOAL_MS} ms)`);
  console.log(`${'case'.padEnd(58)} ${'median'.padStart(9)} ${'slowest'.padStart(9)}`);
  let missed = 0;
  for (const [label, times] of results) {
    const { median, max } = summary(times);
    const mark = median < GOAL_MS ? '' : '  (over the goal)';
    if (median >= GOAL_MS) {
      missed += 1;
    }
    console.log(`${label.padEnd(58)} ${median.toFixed(1).padStart(6)} ms ${max.toFixed(1).padStart(6)} ms${mark}`);
  }
  if (missed > 0) {
    console.log(`${missed} case(s) over the goal`);
  }
}

main().catch((error: unknown) => {
  console.error('page bench:', error);
  process.exit(1);
});
