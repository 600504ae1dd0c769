// The committed page is what the build makes from web/src, and it carries what the
// host serves with it: the five fonts and their licences.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, statSync, existsSync } from "node:fs";
import { buildPage, pagePath } from "../../web/build-page.mjs";
import { webDir } from "./support/server.mjs";
const FONTS = [
    ["Unbounded-900.ttf", "Unbounded", 900],
    ["Rajdhani-Bold.ttf", "Rajdhani", 700],
    ["Rajdhani-SemiBold.ttf", "Rajdhani", 600],
    ["Rajdhani-Medium.ttf", "Rajdhani", 500],
    ["Rajdhani-Regular.ttf", "Rajdhani", 400],
];

test("the committed page equals a fresh build", () => {
    const committed = readFileSync(pagePath, "utf8");
    assert.ok(committed === buildPage(), "web/varlo-webview.html is out of date: run npm run build:page");
    assert.ok(committed.endsWith("</html>\n"));
});

test("one page: head order, library before the page script, one strict scope", () => {
    const html = readFileSync(pagePath, "utf8");
    const scripts = [...html.matchAll(/<script([^>]*)>([\s\S]*?)<\/script>/g)];
    assert.equal(scripts.length, 2);
    assert.match(scripts[0][2], /var Juce = \(\(\) =>/);
    assert.match(scripts[1][2], /^\s*\(function \(\) \{\n"use strict";/);
    assert.ok(html.indexOf("<title>Varlo Pro</title>") < html.indexOf("<style>"));
    const preloads = [...html.matchAll(/<link rel="preload" href="fonts\/([^"]+)" as="font" type="font\/ttf" crossorigin>/g)].map((m) => m[1]);
    assert.deepEqual(preloads, FONTS.map((f) => f[0]));
});

test("the five fonts are TrueType files bound by font-face rules", () => {
    const html = readFileSync(pagePath, "utf8");
    for (const [file, family, weight] of FONTS) {
        const path = webDir + "fonts/" + file;
        const bytes = readFileSync(path);
        assert.ok(statSync(path).size > 10000, file);
        assert.equal(bytes.readUInt32BE(0), 0x00010000, `${file} is TrueType`);
        const rule = new RegExp(`@font-face \\{ font-family: "${family}"; font-style: normal; font-weight: ${weight}; font-display: swap; src: url\\("fonts/${file}"\\) format\\("truetype"\\); \\}`);
        assert.match(html, rule, file);
    }
    for (const licence of ["OFL-Rajdhani.txt", "OFL-Unbounded.txt"])
        assert.match(readFileSync(webDir + "fonts/" + licence, "utf8"), /SIL Open Font License/);
    assert.ok(existsSync(webDir + "vendor/juce-framework-frontend-mirror/LICENSE"));
});
