// The characters a TrueType font maps to glyphs, read from its cmap table
// (formats 4 and 12, the ones Unicode fonts carry).
import { readFileSync } from "node:fs";

export function fontCharacters(path) {
    const b = readFileSync(path);
    const numTables = b.readUInt16BE(4);
    let cmap = -1;
    for (let i = 0; i < numTables; ++i) {
        const rec = 12 + 16 * i;
        if (b.toString("latin1", rec, rec + 4) === "cmap") cmap = b.readUInt32BE(rec + 8);
    }
    if (cmap < 0) throw new Error(path + " has no cmap table");

    const chars = new Set();
    const numSubtables = b.readUInt16BE(cmap + 2);
    for (let i = 0; i < numSubtables; ++i) {
        const platform = b.readUInt16BE(cmap + 4 + 8 * i);
        const at = cmap + b.readUInt32BE(cmap + 4 + 8 * i + 4);
        if (platform !== 0 && platform !== 3) continue;
        const format = b.readUInt16BE(at);
        if (format === 4) {
            const segments = b.readUInt16BE(at + 6) / 2;
            const ends = at + 14, starts = ends + 2 * segments + 2;
            const deltas = starts + 2 * segments, offsets = deltas + 2 * segments;
            for (let s = 0; s < segments; ++s) {
                const end = b.readUInt16BE(ends + 2 * s), start = b.readUInt16BE(starts + 2 * s);
                const delta = b.readUInt16BE(deltas + 2 * s), offset = b.readUInt16BE(offsets + 2 * s);
                for (let c = start; c <= end && c !== 0xffff; ++c) {
                    const glyph = offset === 0 ? (c + delta) & 0xffff
                        : b.readUInt16BE(offsets + 2 * s + offset + 2 * (c - start));
                    if (glyph !== 0) chars.add(c);
                }
            }
        } else if (format === 12) {
            const groups = b.readUInt32BE(at + 12);
            for (let g = 0; g < groups; ++g) {
                const rec = at + 16 + 12 * g;
                for (let c = b.readUInt32BE(rec); c <= b.readUInt32BE(rec + 4); ++c) chars.add(c);
            }
        }
    }
    return chars;
}
