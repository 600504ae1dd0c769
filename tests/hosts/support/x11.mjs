// What the host tests do on an X display from outside the programs under test:
// the window tree (xwininfo), real input (xdotool, through XTEST), and the
// varlo-xprobe tool for screen pixels, drawing (DAMAGE) and key events.
import { existsSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { run, start, stop, waitFor } from "./processes.mjs";

const root = fileURLToPath(new URL("../../../", import.meta.url));
export const buildDir = process.env.VARLO_BUILD_DIR || join(root, "build");
const probeSource = join(root, "tests/hosts/tools/xprobe.c");

let probePath = null;

// The probe CMake builds; compiled here when the build tree has none yet.
export function xprobe() {
    if (probePath) return probePath;
    const built = join(buildDir, "tests/hosts/varlo-xprobe");
    if (existsSync(built)) return (probePath = built);
    const dir = join(tmpdir(), `varlo-xprobe-${process.getuid()}`);
    mkdirSync(dir, { recursive: true });
    const out = join(dir, `varlo-xprobe-${process.pid}`);
    run("cc", ["-O2", "-o", out, probeSource, "-lX11", "-lXdamage"]);
    return (probePath = out);
}

export const hex = (id) => "0x" + id.toString(16);

// ---------------------------------------------------------------- window tree

const treeLine = /^(\s*)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((.*)\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$/;

// The whole window tree under `from` (the root by default): nodes with id, name,
// class (the WM_CLASS instance), size, position in the parent and on screen.
export function windowTree(display, from = null) {
    const args = from === null ? ["-root", "-tree"] : ["-id", hex(from), "-tree"];
    const { stdout } = run("xwininfo", args, { env: { ...process.env, DISPLAY: display } });
    const nodes = [];
    const stack = [];
    for (const line of stdout.split("\n")) {
        const m = treeLine.exec(line);
        if (!m) continue;
        const depth = m[1].length;
        const classes = m[4].match(/"([^"]*)"/g) || [];
        const node = {
            id: parseInt(m[2], 16), name: m[3] ?? null, className: classes.length ? classes[0].slice(1, -1) : null,
            width: +m[5], height: +m[6], x: +m[7], y: +m[8], absX: +m[9], absY: +m[10], children: [], parent: null,
        };
        while (stack.length && stack[stack.length - 1].depth >= depth) stack.pop();
        if (stack.length) {
            node.parent = stack[stack.length - 1].node;
            node.parent.children.push(node);
        }
        stack.push({ depth, node });
        nodes.push(node);
    }
    return nodes;
}

export function descendants(node) {
    return node.children.flatMap((c) => [c, ...descendants(c)]);
}

// Position, size and map state of one window ("IsViewable", "IsUnMapped", ...).
export function windowInfo(display, id) {
    const { stdout, status } = run("xwininfo", ["-id", hex(id)], { env: { ...process.env, DISPLAY: display }, allowFailure: true });
    if (status !== 0) return null;
    const field = (name) => {
        const m = new RegExp(name + ":\\s+(\\S+)").exec(stdout);
        return m ? m[1] : null;
    };
    return {
        x: +field("Absolute upper-left X"), y: +field("Absolute upper-left Y"),
        width: +field("Width"), height: +field("Height"), mapState: field("Map State"),
    };
}

export function xprop(display, id, property) {
    const { stdout, status } = run("xprop", ["-id", hex(id), property], { env: { ...process.env, DISPLAY: display }, allowFailure: true });
    return status === 0 ? stdout.trim() : null;
}

// ---------------------------------------------------------------- real input

export function xdotool(display, args) {
    return run("xdotool", args, { env: { ...process.env, DISPLAY: display } }).stdout;
}

// ---------------------------------------------------------------- the probe

// What the screen shows inside a window: { width, height, rgb } (3 bytes a pixel).
export function capture(display, id) {
    const { stdout } = run(xprobe(), ["capture", hex(id)], { env: { ...process.env, DISPLAY: display }, encoding: "buffer" });
    return parsePpm(stdout);
}

export function parsePpm(buffer) {
    // "P6\n<w> <h>\n255\n" then the pixels.
    let at = 0;
    const fields = [];
    while (fields.length < 4) {
        while (/\s/.test(String.fromCharCode(buffer[at]))) at++;
        let start = at;
        while (!/\s/.test(String.fromCharCode(buffer[at]))) at++;
        fields.push(buffer.toString("latin1", start, at));
    }
    at++;
    if (fields[0] !== "P6" || fields[3] !== "255") throw new Error("not an 8-bit binary PPM");
    const width = +fields[1], height = +fields[2];
    return { width, height, rgb: buffer.subarray(at, at + width * height * 3) };
}

export function toPpm(image) {
    return Buffer.concat([Buffer.from(`P6\n${image.width} ${image.height}\n255\n`, "latin1"), image.rgb]);
}

// The colour of a pixel as 0xRRGGBB.
export function pixel(image, x, y) {
    const at = 3 * (y * image.width + x);
    return (image.rgb[at] << 16) | (image.rgb[at + 1] << 8) | image.rgb[at + 2];
}

// The pixels of a box of an image, as a new image (the box is clipped to the image).
// A box shrunk by dx on the left and right and dy at the top and bottom.
export const inset = ({ x, y, width, height }, dx, dy = dx) => ({ x: x + dx, y: y + dy, width: width - 2 * dx, height: height - 2 * dy });

export function crop(image, { x, y, width, height }) {
    const x0 = Math.max(0, Math.floor(x)), y0 = Math.max(0, Math.floor(y));
    const x1 = Math.min(image.width, Math.ceil(x + width)), y1 = Math.min(image.height, Math.ceil(y + height));
    const w = Math.max(0, x1 - x0), h = Math.max(0, y1 - y0);
    const rgb = Buffer.alloc(w * h * 3);
    for (let j = 0; j < h; ++j)
        image.rgb.copy(rgb, j * w * 3, 3 * ((y0 + j) * image.width + x0), 3 * ((y0 + j) * image.width + x0 + w));
    return { width: w, height: h, rgb };
}

export function distinctColours(image, { x = 0, y = 0, width = image.width, height = image.height } = {}) {
    const seen = new Set();
    for (let j = y; j < y + height; ++j)
        for (let i = x; i < x + width; ++i) seen.add(pixel(image, i, j));
    return seen.size;
}

// Number of drawings into a window (or any window inside it) within ms.
export function countDamage(display, id, ms) {
    const { stdout } = run(xprobe(), ["damage", hex(id), String(ms)], { env: { ...process.env, DISPLAY: display }, timeoutMs: ms + 60000 });
    return parseInt(stdout, 10);
}

// A running count of the drawings into a window: count() so far, stop() ends it.
export async function damageCounter(display, id) {
    return streamingProbe(display, ["damage", hex(id)], (line, events) => {
        const m = /^damage (-?\d+) (-?\d+) (\d+) (\d+)$/.exec(line);
        if (m) events.push({ x: +m[1], y: +m[2], width: +m[3], height: +m[4] });
    });
}

// Every rectangle drawn into a window, as the drawing client sent it:
// events [{ x, y, width, height }], count(), stop() ends it.
export async function drawnRectangles(display, id) {
    return streamingProbe(display, ["rects", hex(id)], (line, events) => {
        const m = /^rect (-?\d+) (-?\d+) (\d+) (\d+)$/.exec(line);
        if (m) events.push({ x: +m[1], y: +m[2], width: +m[3], height: +m[4] });
    });
}

// Every key event X delivers to the given windows or the windows inside them
// that take keys, but not inside the excluded ones (press|release, window,
// keysym name, modifier state, whether a client sent it or it was typed).
export async function keyObserver(display, ids, excluded = []) {
    const args = ["keys", ...ids.map(hex), ...(excluded.length ? ["--not", ...excluded.map(hex)] : [])];
    return streamingProbe(display, args, (line, events) => {
        const m = /^(press|release) (0x[0-9a-f]+) (\S+) (\d+) (sent|real)$/.exec(line);
        if (m) events.push({ type: m[1], window: parseInt(m[2], 16), key: m[3], state: +m[4], sent: m[5] === "sent" });
    });
}

async function streamingProbe(display, args, parse) {
    const events = [];
    let ready = false;
    // Its stdin stays open for as long as it should run.
    const proc = start(xprobe(), args, {
        env: { ...process.env, DISPLAY: display },
        stdin: "pipe",
        onLine: (line, stream) => {
            if (stream !== "stdout") return;
            if (line === "ready") ready = true;
            else parse(line, events);
        },
    });
    await waitFor(() => ready || proc.exit, { timeoutMs: 30000, what: "the probe to start" });
    if (!ready) throw new Error(`varlo-xprobe ${args.join(" ")} ended: ${proc.stderr}`);
    return {
        events,
        count: () => events.length,
        alive: () => proc.exit === null,
        async stop() {
            await stop(proc, { graceMs: 5000 });
            return events;
        },
    };
}
