import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const resources = resolve(__dirname, '../../../resources');

// Width, height, bit depth and colour type from a PNG's header chunk.
function pngHeader(file: string) {
  const bytes = readFileSync(resolve(resources, file));
  expect(bytes.subarray(0, 8)).toEqual(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]));
  expect(bytes.toString('latin1', 12, 16)).toBe('IHDR');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), depth: bytes[24], colourType: bytes[25] };
}

describe('images', () => {
  // The host turns logo.png into the window and tray icon as raw 8-bit RGBA
  // pixels (colour type 6).
  it.each([
    ['page/logo.png', 499, 500],
    ['icons/32x32.png', 32, 32],
    ['icons/128x128.png', 128, 128],
    ['icons/128x128@2x.png', 256, 256],
    ['icons/icon.png', 512, 512],
  ])('%s is %d x %d RGBA', (file, width, height) => {
    expect(pngHeader(file)).toEqual({ width, height, depth: 8, colourType: 6 });
  });

  it('the splash image is 480 x 269', () => {
    const svg = readFileSync(resolve(resources, 'page/mac-splash.svg'), 'utf8');
    expect(svg).toMatch(/<svg [^>]*width="480" height="269" viewBox="0 0 480 269"/);
  });
});
