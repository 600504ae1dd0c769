// Pointer helpers for the page at scale 1.

// Drags the pointer from the middle of an element by (dx, dy) in a few moves;
// (0, 0) is a click.
export async function dragBy(page, selector, dx, dy, steps = 4) {
    const box = await page.locator(selector).boundingBox();
    const x = box.x + box.width / 2, y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let k = 1; k <= steps; k++) await page.mouse.move(x + dx * k / steps, y + dy * k / steps);
    await page.mouse.up();
}

// Window position of band i's node on the curve.
export function nodePoint(page, i) {
    return page.evaluate((i) => {
        const T = window.__VarloTest, b = T.getBands()[i], r = document.getElementById("analyzer").getBoundingClientRect();
        const pass = b.shape === "LOW PASS" || b.shape === "HIGH PASS";
        return [r.left + T.freqToX(b.freq), r.top + (pass ? T.dbToY(0) - 22 : T.dbToY(T.totalDb(b.freq)))];
    }, i);
}
