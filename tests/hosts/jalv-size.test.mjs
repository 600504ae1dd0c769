// The editor's size in jalv: whatever shape the host's window takes, the whole
// page shows inside it (scaled to fit, centred, the rest in the page's
// background), and the size kept for next time fits the screen.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { stop } from "./support/processes.mjs";
import { pixel, windowTree, xprop } from "./support/x11.mjs";
import { hostTestsSkipReason, sleep, startJalvSession, waitFor } from "./support/jalv-session.mjs";

const skip = hostTestsSkipReason();

const SCREEN = { width: 1600, height: 1100 };
const DESIGN = { width: 1280, height: 943 };
const SETTINGS = ".config/Dorvane/Varlo/settings.xml";

// The page's background: black under a faint lime grid and glow. The face's edge
// and everything on it are brighter.
const BACKGROUND_MAX = 28;

const settingsXml = (width, height) => `<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="editorWidth" val="${width}"/>
  <VALUE name="editorHeight" val="${height}"/>
</PROPERTIES>
`;

function savedSize(home) {
    const xml = readFileSync(join(home, SETTINGS), "utf8");
    const value = (name) => Number(new RegExp(`name="${name}" val="(-?\\d+)"`).exec(xml)?.[1]);
    return { width: value("editorWidth"), height: value("editorHeight") };
}

const designHeight = (width) => Math.round(width * DESIGN.height / DESIGN.width);

// Where the face must be in the page's window: scaled to fit with its shape kept, centred.
function expectedFace({ width, height }) {
    const scale = Math.min(width / DESIGN.width, height / DESIGN.height);
    const w = DESIGN.width * scale, h = DESIGN.height * scale;
    return { x: (width - w) / 2, y: (height - h) / 2, width: w, height: h, scale };
}

const brightness = (colour) => Math.max(colour >> 16, (colour >> 8) & 0xff, colour & 0xff);

// What the page's window shows: the box around everything brighter than the
// background, and the brightest pixel outside the face.
function analyse(image) {
    const face = expectedFace(image);
    let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity, outside = 0;
    for (let y = 0; y < image.height; ++y) {
        for (let x = 0; x < image.width; ++x) {
            const b = brightness(pixel(image, x, y));
            const inFace = x >= face.x - 2 && x < face.x + face.width + 2 && y >= face.y - 2 && y < face.y + face.height + 2;
            if (!inFace) outside = Math.max(outside, b);
            if (b <= BACKGROUND_MAX) continue;
            left = Math.min(left, x); right = Math.max(right, x + 1);
            top = Math.min(top, y); bottom = Math.max(bottom, y + 1);
        }
    }
    return { face, drawn: { left, top, right, bottom }, outside };
}

// The face is drawn whole where it belongs: its content reaches its edges (the
// lime line along its top edge, its rim and tiles at the sides and the status bar
// at the bottom, each within the face's padding) and nothing but background lies
// outside it.
function pageFits(a) {
    const { face, drawn } = a;
    const padding = 16 * face.scale + 3;
    return a.outside <= BACKGROUND_MAX
        && drawn.left >= face.x - 2 && drawn.left <= face.x + padding
        && drawn.right <= face.x + face.width + 2 && drawn.right >= face.x + face.width - padding
        && drawn.top >= face.y - 2 && drawn.top <= face.y + 3
        && drawn.bottom <= face.y + face.height + 2 && drawn.bottom >= face.y + face.height - padding;
}

const describe = (a) => `face ${JSON.stringify(a.face)}, drawn ${JSON.stringify(a.drawn)}, brightest outside ${a.outside}`;

// The host's area (suil's socket in jalv's window), the editor's window in it
// and the page's window in that, once a resize has settled: the editor and the
// page fill the host's area exactly. Also makes sure the session's jalv window
// is jalv's top-level (the outermost of jalv's windows around the page), which
// the window manager frames and resizes.
async function settledAreas(s) {
    let last = null;
    return waitFor(async () => {
        const nodes = windowTree(s.display);
        const page = nodes.find((n) => n.id === s.windows.page);
        const plugin = nodes.find((n) => n.id === s.windows.plugin);
        const socket = plugin?.parent;
        if (!page || !socket) {
            last = "missing: " + JSON.stringify(s.windows);
            return null;
        }
        for (let n = socket; n; n = n.parent)
            if (n.className === "jalv.gtk3") s.windows.jalv = n.id;
        const now = JSON.stringify([socket, plugin, page].map((n) => [n.absX, n.absY, n.width, n.height]));
        const settled = now === last;
        last = now;
        if (!settled) {
            await sleep(300);
            return null;
        }
        const same = (a, b) => a.absX === b.absX && a.absY === b.absY && a.width === b.width && a.height === b.height;
        return same(socket, plugin) && same(plugin, page) && { socket, page };
    }, { timeoutMs: 60000, intervalMs: 200, what: () => `the editor and the page to fill the host's area (host, editor, page: ${last})` });
}

// jalv's window with the window manager's frame: { left, right, top, bottom } around it.
function frameExtents(s) {
    const text = xprop(s.display, s.windows.jalv, "_NET_FRAME_EXTENTS") || "";
    const m = /=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/.exec(text);
    return m ? { left: +m[1], right: +m[2], top: +m[3], bottom: +m[4] } : { left: 0, right: 0, top: 0, bottom: 0 };
}

function outerSize(s) {
    const jalv = s.geometry(s.windows.jalv), frame = frameExtents(s);
    return { width: jalv.width + frame.left + frame.right, height: jalv.height + frame.top + frame.bottom };
}

async function assertWholePageShows(s, what) {
    const { socket, page } = await settledAreas(s);
    const jalv = s.geometry(s.windows.jalv);
    assert.ok(page.absX >= jalv.x && page.absY >= jalv.y && page.absX + page.width <= jalv.x + jalv.width
        && page.absY + page.height <= jalv.y + jalv.height, `${what}: the page's window lies inside jalv's`);
    let last = null;
    try {
        await waitFor(() => pageFits(last = analyse(s.capture())), { timeoutMs: 60000, intervalMs: 500, what: "the page to fit" });
    } catch {
        assert.fail(`${what}: the page does not fit its ${page.width} x ${page.height} window: ${last && describe(last)}`);
    }
    return { width: socket.width, height: socket.height };
}

test("a host window of any shape shows the whole page, centred, the rest in the background", { skip, timeout: 900000 }, async () => {
    // Opened small, so that jalv (which takes the size the editor opened at as its
    // window's smallest) can take every shape below.
    const s = await startJalvSession({ screen: `${SCREEN.width}x${SCREEN.height}x24`, homeFiles: { [SETTINGS]: settingsXml(640, 472) } });
    try {
        await assertWholePageShows(s, "as opened");
        const shapes = [
            ["wider than the page", 1400, 700],
            ["taller than the page", 800, 1000],
            ["smaller than the editor's minimum", 500, 380],
            ["much wider than the page", 1580, 560],
        ];
        const areas = [];
        for (const [what, width, height] of shapes) {
            await s.resize(width, height);
            const area = await assertWholePageShows(s, what);
            areas.push(area);
            console.error(`${what}: jalv asked for ${width} x ${height}, its area is ${area.width} x ${area.height}`);
        }
        // The shapes really differ from the page's.
        const ratio = (a) => a.width / a.height;
        assert.ok(ratio(areas[0]) > DESIGN.width / DESIGN.height + 0.2, "a wider area was tried");
        assert.ok(ratio(areas[1]) < DESIGN.width / DESIGN.height - 0.2, "a taller area was tried");
        assert.ok(s.alive(), "jalv still runs");
    } finally {
        await s.stop();
    }
});

test("a stored size too large for the screen opens reduced, and the size saved on closing fits the screen", { skip, timeout: 900000 }, async () => {
    const first = await startJalvSession({ screen: `${SCREEN.width}x${SCREEN.height}x24`, homeFiles: { [SETTINGS]: settingsXml(2560, 1886) } });
    let saved;
    try {
        const opened = await assertWholePageShows(first, "a stored 2560 x 1886");
        assert.equal(opened.height, designHeight(opened.width), `opened at the page's shape: ${opened.width} x ${opened.height}`);
        const outer = outerSize(first);
        assert.ok(outer.width <= SCREEN.width && outer.height <= SCREEN.height,
            `jalv's window with its frame fits the screen: ${outer.width} x ${outer.height}`);

        // As large as the screen takes, and wider than the page: an area of
        // another shape that, at the page's shape, would not fit the screen.
        const frame = frameExtents(first);
        await first.resize(SCREEN.width - frame.left - frame.right, SCREEN.height - frame.top - frame.bottom);
        const area = await assertWholePageShows(first, "the whole screen");
        const chrome = { width: outerSize(first).width - area.width, height: outerSize(first).height - area.height };

        // jalv closed as its window would close it; the editor saves its size then
        // if the settings file has not yet done so after its delay.
        await stop(first.procs.jalv, { graceMs: 30000 });
        saved = savedSize(first.home);
        assert.equal(saved.height, designHeight(saved.width), `saved at the page's shape: ${saved.width} x ${saved.height}`);
        assert.ok(saved.width <= area.width && saved.height <= area.height,
            `the saved ${saved.width} x ${saved.height} fits the ${area.width} x ${area.height} area it was saved from`);
        assert.ok(saved.width + chrome.width <= SCREEN.width && saved.height + chrome.height <= SCREEN.height,
            `the saved ${saved.width} x ${saved.height} with jalv's ${chrome.width} x ${chrome.height} around it fits the screen`);
    } finally {
        await first.stop();
    }

    // The next editor opens at the saved size, and jalv's window fits the screen.
    const next = await startJalvSession({ screen: `${SCREEN.width}x${SCREEN.height}x24`, homeFiles: { [SETTINGS]: settingsXml(saved.width, saved.height) } });
    try {
        const opened = await assertWholePageShows(next, "the saved size");
        assert.deepEqual(opened, saved, "opens as saved");
        const outer = outerSize(next);
        assert.ok(outer.width <= SCREEN.width && outer.height <= SCREEN.height,
            `jalv's window with its frame fits the screen: ${outer.width} x ${outer.height}`);
    } finally {
        await next.stop();
    }
});
