// Where the page's elements are at a given window size, for clicking them in a
// host: the same page laid out in Chromium at that viewport (the page's layout
// depends only on it; its fonts are its own).
import { openPage } from "../../web/support/browser.mjs";

// { selector: { x, y, width, height, cx, cy } } in CSS pixels of the page.
// setup: a script run in the page first (to open a dialog, say).
export async function pageBoxes(selectors, { width = 1280, height = 943, setup = null } = {}) {
    const h = await openPage({ width, height });
    try {
        if (setup) {
            await h.page.evaluate(setup);
            await h.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        }
        const boxes = {};
        for (const selector of selectors) {
            const box = await h.page.locator(selector).first().boundingBox();
            if (!box) throw new Error(`no visible ${selector} on the page at ${width}x${height}`);
            boxes[selector] = { ...box, cx: box.x + box.width / 2, cy: box.y + box.height / 2 };
        }
        return boxes;
    } finally {
        await h.close();
    }
}

// Band II's node at its default place (1 kHz, 0 dB) in a page window of that
// size, in the window's pixels.
export async function bandTwoNode({ width, height }) {
    const h = await openPage({ width, height });
    try {
        return await h.page.evaluate(() => {
            const T = window.__VarloTest, r = document.getElementById("analyzer").getBoundingClientRect(), s = T.currentScale();
            return { x: r.left + T.freqToX(1000) * s, y: r.top + T.dbToY(0) * s };
        });
    } finally {
        await h.close();
    }
}
