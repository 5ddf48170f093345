#!/usr/bin/env node
// Draws a glTF export with three.js in headless Chromium, as the program's
// --screenshot frames a rig: an orthographic view of WIDTH x HEIGHT pixels
// centred on the world point X,Y at SCALE pixels a unit, over black.
//
//   render.js FILE.glb X,Y,SCALE WIDTHxHEIGHT OUT.png [ANIMATION SECONDS]
//
// With an animation's name, the moment SECONDS into it, played by three.js's
// AnimationMixer.
//
// Chromium is found on PATH (or in CHROMIUM); the page and the file are
// served on the loopback address only. Status 0 with the picture written;
// 2 with one line where Chromium, three.js or the file cannot be had.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const { execFileSync } = require('child_process');

function fail(message) {
    console.error(`Error: ${message}`);
    process.exit(2);
}

const [file, view, size, out, animation, seconds] = process.argv.slice(2);
if (!out) fail('usage: render.js FILE.glb X,Y,SCALE WIDTHxHEIGHT OUT.png');
const [x, y, scale] = view.split(',').map(Number);
const [width, height] = size.split('x').map(Number);

let chromium;
let playwright;
try {
    playwright = require(path.join(__dirname, 'node_modules', 'playwright-core'));
    require.resolve(path.join(__dirname, 'node_modules', 'three', 'build', 'three.module.js'));
} catch (e) {
    fail(`three.js and playwright-core are not installed in ${__dirname} (run 'npm ci' there)`);
}
try {
    chromium = process.env.CHROMIUM ||
               execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'])
                   .toString().trim();
} catch (e) {
    fail("Chromium is not installed (Debian's chromium), or set CHROMIUM to it");
}

const page = `<!doctype html><html><body style="margin:0;background:#000">
<script type="importmap">{"imports":{"three":"/three/build/three.module.js",
"three/addons/":"/three/examples/jsm/"}}</script>
<script type="module">
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
const renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
renderer.setPixelRatio(1);
renderer.setSize(${width}, ${height});
renderer.setClearColor(0x000000, 1);
document.body.appendChild(renderer.domElement);
const w = ${width} / 2 / ${scale}, h = ${height} / 2 / ${scale};
const camera = new THREE.OrthographicCamera(${x} - w, ${x} + w, ${y} + h, ${y} - h, -100, 100);
camera.position.set(0, 0, 50);
new GLTFLoader().load('/model.glb', (gltf) => {
    const scene = new THREE.Scene();
    scene.add(gltf.scene);
    const name = ${JSON.stringify(animation || '')};
    if (name !== '') {
        const clip = gltf.animations.find((a) => a.name === name);
        if (!clip) { window.drawn = 'no animation ' + name; return; }
        const mixer = new THREE.AnimationMixer(gltf.scene);
        mixer.clipAction(clip).play();
        mixer.setTime(${Number(seconds || 0)});
    }
    scene.updateMatrixWorld(true);
    renderer.render(scene, camera);
    window.drawn = 'yes';
}, undefined, (e) => { window.drawn = 'failed: ' + e; });
</script></body></html>`;

const root = path.join(__dirname, 'node_modules', 'three');
const server = http.createServer((request, response) => {
    const url = decodeURIComponent(request.url.split('?')[0]);
    let body;
    let type = 'text/javascript';
    if (url === '/') {
        body = page;
        type = 'text/html';
    } else if (url === '/model.glb') {
        body = fs.readFileSync(file);
        type = 'model/gltf-binary';
    } else if (url.startsWith('/three/') && !url.includes('..')) {
        try {
            body = fs.readFileSync(path.join(root, url.slice(7)));
        } catch (e) {
            response.writeHead(404).end();
            return;
        }
    } else {
        response.writeHead(404).end();
        return;
    }
    response.writeHead(200, { 'Content-Type': type }).end(body);
});

server.listen(0, '127.0.0.1', async () => {
    const port = server.address().port;
    let browser;
    try {
        // Playwright turns Chromium's sandbox off unless told: it stays on for
        // every user but root, under whom Chromium will not start with it.
        browser = await playwright.chromium.launch({
            executablePath: chromium,
            chromiumSandbox: process.getuid?.() !== 0,
            args: ['--disable-gpu', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                   '--disable-quic', '--no-first-run', '--disable-background-networking',
                   '--disable-component-update', '--disable-sync'],
        });
        const tab = await browser.newPage({ viewport: { width, height } });
        await tab.goto(`http://127.0.0.1:${port}/`);
        await tab.waitForFunction(() => window.drawn !== undefined, null, { timeout: 60000 });
        const drawn = await tab.evaluate(() => window.drawn);
        if (drawn !== 'yes') throw new Error(`three.js did not draw the file: ${drawn}`);
        await tab.locator('canvas').screenshot({ path: out });
        await browser.close();
        server.close();
    } catch (e) {
        if (browser) await browser.close();
        server.close();
        fail(e.message.split('\n')[0]);
    }
});
