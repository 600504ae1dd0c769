// The page's fonts are cut down to the characters the page shows (web/subset-fonts.sh):
// nothing the page writes may have lost its glyph on the way.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { createRequire } from "node:module";
import { fontCharacters } from "./support/cmap.mjs";
import { webDir } from "./support/server.mjs";

const require = createRequire(join(webDir, "..", "package.json"));
const packaged = (file) => require.resolve("@expo-google-fonts/" + file);
const RAJDHANI = [
    ["Rajdhani-Regular.ttf", "rajdhani/400Regular/Rajdhani_400Regular.ttf"],
    ["Rajdhani-Medium.ttf", "rajdhani/500Medium/Rajdhani_500Medium.ttf"],
    ["Rajdhani-SemiBold.ttf", "rajdhani/600SemiBold/Rajdhani_600SemiBold.ttf"],
    ["Rajdhani-Bold.ttf", "rajdhani/700Bold/Rajdhani_700Bold.ttf"],
];

// Every character the page's own sources can put on screen: its markup and the
// strings of its script, with \u escapes read as the characters they stand for.
function pageCharacters() {
    const sources = [readFileSync(join(webDir, "src", "page.html"), "utf8")];
    const scripts = join(webDir, "src", "script");
    for (const name of readdirSync(scripts).filter((n) => n.endsWith(".js")))
        sources.push(readFileSync(join(scripts, name), "utf8"));
    const text = sources.join("\n").replace(/\\u\{?([0-9a-fA-F]{4,5})\}?/g, (_, hex) => String.fromCodePoint(parseInt(hex, 16)));
    return new Set([...text].map((ch) => ch.codePointAt(0)).filter((c) => c >= 0x20));
}

const latin1 = [...Array(0x7f - 0x20).keys()].map((i) => 0x20 + i).concat([...Array(0x100 - 0xa0).keys()].map((i) => 0xa0 + i));
const show = (c) => "U+" + c.toString(16).toUpperCase().padStart(4, "0") + " " + String.fromCodePoint(c);

test("Rajdhani keeps every character of the page the full font has, and all of Latin-1", () => {
    const page = pageCharacters();
    assert.ok(page.has(0x2212) && page.has(0x2014), "the page's own signs are collected");
    for (const [file, full] of RAJDHANI) {
        const whole = fontCharacters(packaged(full));
        const kept = fontCharacters(join(webDir, "fonts", file));
        const lost = [...page, ...latin1].filter((c) => whole.has(c) && !kept.has(c));
        assert.deepEqual(lost.map(show), [], file);
    }
});

test("Unbounded keeps the logo and badge text, all of printable ASCII", () => {
    const html = readFileSync(join(webDir, "src", "page.html"), "utf8");
    const logoText = [...html.matchAll(/class="(?:logo|pro-pill)"[^>]*>([^<]*)(?:<span[^>]*>([^<]*))?/g)].map((m) => m[1] + (m[2] ?? "")).join("");
    assert.match(logoText, /Var/);
    const kept = fontCharacters(join(webDir, "fonts", "Unbounded-900.ttf"));
    const lost = [...logoText].map((ch) => ch.codePointAt(0)).concat(latin1.filter((c) => c < 0x7f)).filter((c) => !kept.has(c));
    assert.deepEqual(lost.map(show), []);
});

test("the fonts are the cut-down files, not the full ones", () => {
    let total = 0;
    for (const file of readdirSync(join(webDir, "fonts")).filter((n) => n.endsWith(".ttf"))) {
        const size = statSync(join(webDir, "fonts", file)).size;
        assert.ok(size < 64 * 1024, `${file} is ${size} bytes: run web/subset-fonts.sh`);
        total += size;
    }
    assert.ok(total < 256 * 1024, `${total} bytes in all`);
});
