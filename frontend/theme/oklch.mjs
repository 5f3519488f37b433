// Oklch colours to sRGB hex, for a web engine without oklch(): the palette
// is written in Oklch and converted when the style sheet is built.
// Conversion after Björn Ottosson's Oklab definition; colours outside the
// sRGB gamut are clipped per channel.

const toLinear = [
  [0.3963377774, 0.2158037573],
  [-0.1055613458, -0.0638541728],
  [-0.0894841775, -1.291485548],
];
const lmsToRgb = [
  [4.0767416621, -3.3077115913, 0.2309699292],
  [-1.2684380046, 2.6097574011, -0.3413193965],
  [-0.0041960863, -0.7034186147, 1.707614701],
];

function gamma(x) {
  return x <= 0.0031308 ? 12.92 * x : 1.055 * Math.pow(x, 1 / 2.4) - 0.055;
}

/** lightness 0..1, chroma, hue in degrees -> "#rrggbb" */
export function oklchToHex(lightness, chroma, hue) {
  const angle = (hue * Math.PI) / 180;
  const a = chroma * Math.cos(angle);
  const b = chroma * Math.sin(angle);
  const lms = toLinear.map(([ka, kb]) => Math.pow(lightness + ka * a + kb * b, 3));
  return (
    '#' +
    lmsToRgb
      .map((row) => row.reduce((sum, k, i) => sum + k * lms[i], 0))
      .map((linear) => Math.round(Math.min(1, Math.max(0, gamma(linear))) * 255))
      .map((channel) => channel.toString(16).padStart(2, '0'))
      .join('')
  );
}

/** "54.6% 0.245 262.881" -> "#rrggbb" */
export function oklchTextToHex(text) {
  const [l, c, h] = text.trim().split(/\s+/);
  const lightness = l.endsWith('%') ? parseFloat(l) / 100 : parseFloat(l);
  return oklchToHex(lightness, parseFloat(c), parseFloat(h));
}
