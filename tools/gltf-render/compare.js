#!/usr/bin/env node
// How much two pictures of one view cover alike: the pixels that are not the
// black background in either, overlapped (intersection over union). The
// program's picture is drawn with --show textures, as three.js draws no
// skeleton.
//
//   compare.js OURS.png THEIRS.png MOST-APART
//
// Prints the overlap; status 0 where it is at least 1 - MOST-APART, 1 where
// it is not, 2 where a picture cannot be read.
'use strict';
const fs = require('fs');
const path = require('path');

const [ours, theirs, apart] = process.argv.slice(2);
let PNG;
try {
    PNG = require(path.join(__dirname, 'node_modules', 'pngjs')).PNG;
} catch (e) {
    console.error(`Error: pngjs is not installed in ${__dirname} (run 'npm ci' there)`);
    process.exit(2);
}
let a;
let b;
try {
    a = PNG.sync.read(fs.readFileSync(ours));
    b = PNG.sync.read(fs.readFileSync(theirs));
} catch (e) {
    console.error(`Error: ${e.message}`);
    process.exit(2);
}
if (a.width !== b.width || a.height !== b.height) {
    console.error(`Error: ${a.width} x ${a.height} against ${b.width} x ${b.height}`);
    process.exit(2);
}
const covered = (d, i) => d[i] + d[i + 1] + d[i + 2] > 24;
let both = 0;
let either = 0;
for (let i = 0; i < a.data.length; i += 4) {
    const p = covered(a.data, i);
    const q = covered(b.data, i);
    if (p && q) both++;
    if (p || q) either++;
}
const overlap = either === 0 ? 0 : both / either;
console.log(`overlap ${overlap.toFixed(4)} (${both} of ${either} pixels)`);
process.exit(either > 0 && overlap >= 1 - Number(apart) ? 0 : 1);
