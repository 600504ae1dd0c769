// A tiny static server for the page and its fonts, like the editor's resource
// provider: fonts need an http origin (crossorigin preloads do not work from file:).
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { join, normalize, extname } from "node:path";
import { fileURLToPath } from "node:url";

export const webDir = fileURLToPath(new URL("../../../web/", import.meta.url));
const types = { ".html": "text/html; charset=utf-8", ".ttf": "font/ttf" };

// holdFonts: font answers wait until release() is called, to show the face in
// its fallback fonts first.
export async function startServer({ holdFonts = false } = {}) {
    const requests = [];
    let held = holdFonts ? [] : null;
    const server = createServer(async (req, res) => {
        const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
        requests.push(path);
        const rel = normalize(path).replace(/^([/\\])+/, "");
        if (rel.startsWith("..") || !(rel === "varlo-webview.html" || /^fonts\/[A-Za-z0-9-]+\.ttf$/.test(rel))) {
            res.writeHead(404).end();
            return;
        }
        if (held && rel.startsWith("fonts/")) await new Promise((resolve) => held.push(resolve));
        try {
            const body = await readFile(join(webDir, rel));
            res.writeHead(200, { "content-type": types[extname(rel)], "access-control-allow-origin": "*" });
            res.end(body);
        } catch {
            res.writeHead(404).end();
        }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const { port } = server.address();
    return {
        url: `http://127.0.0.1:${port}/varlo-webview.html`,
        requests,
        release: () => { const waiting = held || []; held = null; waiting.forEach((resolve) => resolve()); },
        close: () => {
            server.closeAllConnections?.();
            return new Promise((resolve) => server.close(resolve));
        },
    };
}
