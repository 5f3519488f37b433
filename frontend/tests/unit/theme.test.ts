import { describe, expect, it } from 'vitest';
import { oklchTextToHex } from '../../theme/oklch.mjs';
import { palette } from '../../theme/palette.mjs';
import { channels, tokenColour } from '../../theme/tokens.mjs';

const rgb = (hex: string) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

describe('palette', () => {
  // Reference sRGB values of the same Oklch colours (rounded per channel).
  it.each([
    ['97% 0.014 254.604', '#eff6ff'],
    ['54.6% 0.245 262.881', '#155dfc'],
    ['55.4% 0.046 257.417', '#62748e'],
    ['12.9% 0.042 264.695', '#020618'],
    ['63.7% 0.237 25.331', '#fb2c36'],
    ['76.9% 0.188 70.08', '#fe9a00'],
  ])('oklch(%s) is about %s', (oklch, hex) => {
    const got = rgb(oklchTextToHex(oklch));
    rgb(hex).forEach((channel, i) => expect(Math.abs(got[i] - channel)).toBeLessThanOrEqual(1));
  });

  it('holds only the listed steps, each as hex', () => {
    expect(Object.keys(palette.slate)).toEqual(['50', '100', '200', '300', '400', '500', '600', '700', '800', '900', '950']);
    expect(Object.keys(palette.gray)).toEqual(['200']);
    for (const steps of Object.values(palette)) {
      for (const value of typeof steps === 'string' ? [steps] : Object.values(steps)) {
        expect(value).toMatch(/^#([0-9a-f]{3}|[0-9a-f]{6})$/);
      }
    }
  });
});

describe('tokens', () => {
  it('give Tailwind channel colours, except the translucent ghost background', () => {
    expect(channels('#2563eb')).toEqual({ rgb: '37 99 235', alpha: 1 });
    expect(channels('#1e293b66').alpha).toBeCloseTo(0.4, 2);
    expect(tokenColour('brand-accent')).toBe('rgb(var(--brand-accent-ch) / <alpha-value>)');
    expect(tokenColour('brand-ghost-bg')).toBe('var(--brand-ghost-bg)');
  });
});
