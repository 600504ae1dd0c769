// Assembles the single page file the plug-in embeds from the sources under web/src:
// the style sheet, the JUCE frontend library (bundled from npm as a classic script
// that publishes window.Juce) and the page script, bundled from its modules into
// one strict function; the oversampling choices come from the parameter table.
//   node web/build-page.mjs          writes web/varlo-webview.html
//   node web/build-page.mjs --check  fails when the committed page is out of date
import { readFileSync, writeFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";
import { buildSync } from "esbuild";
import { PARAMETERS } from "./src/generated/parameter-table.js";

const webDir = dirname(fileURLToPath(import.meta.url));
const rootDir = join(webDir, "..");
export const pagePath = join(webDir, "varlo-webview.html");

// Also used by the bridge protocol test, so it runs the very library the page ships.
export function bundleJuce() {
    const require = createRequire(join(rootDir, "package.json"));
    const entry = require.resolve("juce-framework-frontend-mirror/index.js");
    const version = JSON.parse(readFileSync(join(dirname(entry), "package.json"), "utf8")).version;
    const out = buildSync({
        // Resolved by esbuild from the project folder, so the paths in the bundle's
        // comments read "node_modules/..." wherever that folder really lives.
        entryPoints: ["juce-framework-frontend-mirror/index.js"],
        absWorkingDir: rootDir,
        preserveSymlinks: true,
        bundle: true,
        format: "iife",
        globalName: "Juce",
        platform: "browser",
        target: "es2019",
        legalComments: "none",
        write: false,
        logLevel: "silent",
    }).outputFiles[0].text;
    const banner = "/* juce-framework-frontend-mirror " + version + ": JUCE's web frontend library,\n" +
        "   (c) Raw Material Software Limited, used under the AGPLv3\n" +
        "   (licence text: web/vendor/juce-framework-frontend-mirror/LICENSE). */\n";
    return banner + out.trimEnd();
}

// The page script: the modules from web/src/script/main.js on, bundled into one
// strict function scope.
function pageScript() {
    const code = buildSync({
        entryPoints: ["web/src/script/main.js"],
        absWorkingDir: rootDir,
        bundle: true,
        format: "esm",
        platform: "browser",
        legalComments: "none",
        write: false,
        logLevel: "silent",
    }).outputFiles[0].text;
    return "(function () {\n\"use strict\";\n\n" + code.trimEnd() + "\n})();";
}

// The oversampling select's options, the parameter's default selected.
function oversamplingOptions() {
    const p = PARAMETERS.find((x) => x.id === "oversampling");
    return p.choices.map((c, i) => '<option value="' + c + '"' + (i === p.def ? " selected" : "") + ">" + c + "</option>")
        .join("\n      ");
}

export function buildPage() {
    const template = readFileSync(join(webDir, "src", "page.html"), "utf8");
    const css = readFileSync(join(webDir, "src", "style.css"), "utf8").trimEnd();
    const juce = bundleJuce();
    const script = pageScript();
    for (const [name, text] of [["library", juce], ["page script", script]]) {
        if (/<\/script/i.test(text)) throw new Error("the " + name + " contains a closing script tag");
    }
    // Replacement callbacks: the sources may contain "$" sequences.
    const html = template
        .replace("@@STYLE@@", () => css)
        .replace("@@OVERSAMPLING_OPTIONS@@", () => oversamplingOptions())
        .replace("@@JUCE@@", () => juce)
        .replace("@@SCRIPT@@", () => script);
    return html.endsWith("\n") ? html : html + "\n";
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
    const html = buildPage();
    if (process.argv.includes("--check")) {
        const current = readFileSync(pagePath, "utf8");
        if (current !== html) {
            console.error("web/varlo-webview.html is out of date: run npm run build:page");
            process.exit(1);
        }
        console.log("web/varlo-webview.html is up to date");
    } else {
        writeFileSync(pagePath, html);
        console.log("wrote " + pagePath + " (" + Buffer.byteLength(html) + " bytes)");
    }
}
