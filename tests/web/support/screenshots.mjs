// The face's reference screenshots: the states and sizes taken, how they are
// taken, and how a new one is compared with its committed reference.
import { inflateSync } from "node:zlib";
import { fileURLToPath } from "node:url";
import { nextFrame } from "./browser.mjs";

export const referenceDir = fileURLToPath(new URL("../screenshots/", import.meta.url));

export const STATES = {
    default: "",
    pultec: 'T.setType("PULTEC"); T.setBand(0, {shape: "LOW SHELF", gain: 6, freq: 60, cut: -4}); T.setBand(1, {gain: -3.5, q: 1.4, freq: 420}); T.setBand(2, {shape: "HIGH SHELF", gain: 5, freq: 12000}); T.setFilter("hpf", {on: true, freq: 30}); T.setAgc(true)',
    bypass: "T.setBypass(true)",
};
export const SIZES = [[1280, 943], [640, 472]];

// One screenshot of the face at w x h, after the script code ran with T = window.__VarloTest.
export async function takeScreenshot(page, [w, h], code) {
    await page.setViewportSize({ width: w, height: h });
    await page.reload();
    await page.waitForFunction(() => window.__VarloLoadMarks.tInitEnd !== undefined);
    await page.evaluate(() => document.fonts.ready);
    await page.evaluate((c) => {
        const T = window.__VarloTest;
        new Function("T", c)(T);
        T.refresh();
        for (let i = 0; i < 60; i++) T.drawFrame(0);
    }, code);
    await nextFrame(page);
    return page.screenshot();
}

// Takes every state at every size; returns [{ name, png }] (PNG file contents).
export async function takeScreenshots(page) {
    const shots = [];
    for (const size of SIZES) {
        for (const [state, code] of Object.entries(STATES))
            shots.push({ name: `${state}-${size[0]}x${size[1]}.png`, png: await takeScreenshot(page, size, code) });
    }
    return shots;
}

// Decodes an 8-bit, non-interlaced RGB or RGBA PNG (what Chromium writes) into RGBA.
export function decodePng(buffer) {
    if (buffer.readUInt32BE(0) !== 0x89504e47) throw new Error("not a PNG");
    let offset = 8, width = 0, height = 0, colourType = 0;
    const idat = [];
    while (offset < buffer.length) {
        const length = buffer.readUInt32BE(offset), type = buffer.toString("latin1", offset + 4, offset + 8);
        const data = buffer.subarray(offset + 8, offset + 8 + length);
        if (type === "IHDR") {
            width = data.readUInt32BE(0);
            height = data.readUInt32BE(4);
            colourType = data[9];
            if (data[8] !== 8 || data[12] !== 0 || (colourType !== 2 && colourType !== 6)) throw new Error("unsupported PNG");
        } else if (type === "IDAT") {
            idat.push(data);
        }
        offset += 12 + length;
    }
    const channels = colourType === 6 ? 4 : 3, stride = width * channels;
    const raw = inflateSync(Buffer.concat(idat));
    const rows = Buffer.alloc(stride * height);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        const out = rows.subarray(y * stride, (y + 1) * stride), up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : null;
        for (let x = 0; x < stride; x++) {
            const a = x >= channels ? out[x - channels] : 0, b = up ? up[x] : 0, c = up && x >= channels ? up[x - channels] : 0;
            let predictor = 0;
            if (filter === 1) predictor = a;
            else if (filter === 2) predictor = b;
            else if (filter === 3) predictor = (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
            }
            out[x] = (line[x] + predictor) & 0xff;
        }
    }
    const rgba = Buffer.alloc(width * height * 4);
    for (let i = 0, j = 0; i < width * height; i++, j += channels) {
        rgba[i * 4] = rows[j];
        rgba[i * 4 + 1] = rows[j + 1];
        rgba[i * 4 + 2] = rows[j + 2];
        rgba[i * 4 + 3] = channels === 4 ? rows[j + 3] : 255;
    }
    return { width, height, rgba };
}

// Anti-aliasing and font rasterising move edges by a shade: a pixel counts as
// different only beyond `threshold` in some channel, and only `allowed` of the
// pixels may differ.
export function compareImages(actual, expected, { threshold = 24, allowed = 0.0005 } = {}) {
    if (actual.width !== expected.width || actual.height !== expected.height)
        return { ok: false, why: `size ${actual.width}x${actual.height}, reference ${expected.width}x${expected.height}` };
    let differing = 0;
    for (let i = 0; i < actual.rgba.length; i += 4) {
        for (let k = 0; k < 4; k++) {
            if (Math.abs(actual.rgba[i + k] - expected.rgba[i + k]) > threshold) { differing++; break; }
        }
    }
    const fraction = differing / (actual.width * actual.height);
    return { ok: fraction <= allowed, fraction, why: `${(fraction * 100).toFixed(3)} % of the pixels differ (allowed ${(allowed * 100).toFixed(1)} %)` };
}
