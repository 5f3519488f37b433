// Page benchmark of the batch queue in Chromium, on the app's own page with
// a stand-in host: importing a CSV file of 10,000 and of 100,000 accounts
// (reading, checking and queueing the rows, to the updated count), showing
// the queue screen afterwards, and scrolling its table to the end. Prints
// the median and the slowest of several runs per case; the goal is under
// 100 ms for drawing and scrolling, and a few hundred ms for a whole import
// of 100,000 rows.
//
// Run by bench/page/run.sh (from frontend/, with vite-node).

import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import { installFakeHost } from '../../frontend/tests/support/fake-host.js';
import { serveDirectory } from '../../frontend/tests/support/static-server';

const frontend = resolve(__dirname, '../../frontend');
const { chromium } = createRequire(join(frontend, 'package.json'))('playwright-core') as typeof import('playwright-core');

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const CHROMIUM = process.env.VO_CHROMIUM ?? '/usr/bin/chromium';

function csvFile(count: number): string {
  const lines = ['Email,Password,IMAP_Server,Port,Security(SSL/TLS),Provider_ID'];
  for (let k = 0; k < count; k += 1) {
    lines.push(`user${k}@corp${k % 50}.example,pass-${k},imap.corp${k % 50}.example,993,SSL,${k % 3 === 0 ? 'gmail' : 'imap'}`);
  }
  return `${lines.join('\n')}\n`;
}

function summary(times: number[]) {
  const sorted = [...times].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1] };
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'vo-queue-bench-'));
  // The app's page as the app gets it: a production build.
  process.env.NODE_ENV = 'production';
  await build({
    configFile: join(frontend, 'vite.config.ts'),
    root: frontend,
    mode: 'production',
    logLevel: 'error',
    build: { outDir: dir, emptyOutDir: true },
  });
  const server = await serveDirectory(dir);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
  const results: Array<[string, number[]]> = [];
  try {
    for (const count of [10_000, 100_000]) {
      const file = JSON.stringify(Buffer.from(csvFile(count)).toString('base64'));
      const label = count.toLocaleString('en');
      const imports: number[] = [];
      const shows: number[] = [];
      const scrolls: number[] = [];
      for (let run = 0; run < RUNS; run += 1) {
        const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
        await page.exposeFunction('__benchAnswer', (_kind: string, name: string) => {
          switch (name) {
            case 'dialog.open':
              return [true, '"/bench/accounts.csv"'];
            case 'fs.readFile':
              return [true, file];
            default:
              return [true, 'null'];
          }
        });
        await page.addInitScript({
          content: `window.__fakeHost = (${installFakeHost.toString()})(window,
            (kind, name, argsJson) => window.__benchAnswer(kind, name, argsJson));
            window.__yield = () => new Promise((done) => {
              const channel = new MessageChannel();
              channel.port1.onmessage = () => done();
              channel.port2.postMessage(null);
            });`,
        });
        await page.goto(server.url + 'index.html');
        await page.getByRole('button', { name: /Batch Backup/ }).click();
        await page.getByTitle('Bulk Import CSV').waitFor();

        // From the click on Bulk Import to the drawn count (the file's bytes
        // come from the stand-in at once).
        imports.push(
          await page.evaluate(async (expected) => {
            const w = window as unknown as { __yield: () => Promise<void> };
            const started = performance.now();
            document.querySelector<HTMLButtonElement>('button[title="Bulk Import CSV"]')!.click();
            while (document.querySelector('[data-testid="queue-badge"]')?.textContent !== expected) await w.__yield();
            document.body.getBoundingClientRect();
            return performance.now() - started;
          }, String(count)),
        );

        // From Next to the queue screen with its first rows drawn.
        shows.push(
          await page.evaluate(async () => {
            const w = window as unknown as { __yield: () => Promise<void> };
            const nextButton = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Next')!;
            const started = performance.now();
            nextButton.click();
            while (document.querySelector('[data-testid="queue-row"]') === null) await w.__yield();
            document.body.getBoundingClientRect();
            return performance.now() - started;
          }),
        );

        // One jump of the table to its end, to the last row drawn.
        scrolls.push(
          await page.evaluate(async (last) => {
            const w = window as unknown as { __yield: () => Promise<void> };
            const list = document.querySelector<HTMLElement>('[data-testid="queue-list"]')!;
            const started = performance.now();
            list.scrollTop = list.scrollHeight;
            while (document.querySelector(`[data-testid="queue-row"][data-index="${last}"]`) === null) await w.__yield();
            document.body.getBoundingClientRect();
            return performance.now() - started;
          }, count - 1),
        );
        await page.close();
      }
      results.push([`import a CSV file of ${label} accounts`, imports]);
      results.push([`show the queue screen with ${label} accounts`, shows]);
      results.push([`scroll the queue of ${label} to its end`, scrolls]);
    }
  } finally {
    await browser.close();
    await server.close();
    rmSync(dir, { recursive: true, force: true });
  }

  console.log(`\nBatch queue in Chromium (${RUNS} runs each)`);
  console.log(`${'case'.padEnd(58)} ${'median'.padStart(9)} ${'slowest'.padStart(9)}`);
  for (const [label, times] of results) {
    const { median, max } = summary(times);
    console.log(`${label.padEnd(58)} ${median.toFixed(1).padStart(6)} ms ${max.toFixed(1).padStart(6)} ms`);
  }
}

main().catch((error: unknown) => {
  console.error('page bench:', error);
  process.exit(1);
});
