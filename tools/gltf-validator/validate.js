#!/usr/bin/env node
// Runs the Khronos glTF-Validator, as installed here by `npm ci` (the
// Makefile's test step does it), over each file named: one line a file with
// its errors, warnings, infos and hints, then each error and warning.
// Status 0 when no file has an error or a warning, 1 when one has, and 2
// when the validator is not installed, with how to install it.
'use strict';
const fs = require('fs');
const path = require('path');

let validator;
try {
    validator = require(path.join(__dirname, 'node_modules', 'gltf-validator'));
} catch (e) {
    console.error(`Error: the glTF-Validator is not installed in ${__dirname} ` +
                  `(run 'npm ci' there, or 'make test'): ${e.message.split('\n')[0]}`);
    process.exit(2);
}

async function main(files) {
    if (files.length === 0) {
        console.error('usage: validate.js FILE.glb|FILE.gltf ...');
        return 2;
    }
    let faults = 0;
    for (const file of files) {
        const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
            maxIssues: 0,
            // Everything is inside the file: an outside reference is a fault.
            externalResourceFunction: (uri) => Promise.reject(new Error(`outside the file: ${uri}`)),
        });
        const i = report.issues;
        console.log(`${file}: ${i.numErrors} errors, ${i.numWarnings} warnings, ` +
                    `${i.numInfos} infos, ${i.numHints} hints (glTF-Validator ${report.validatorVersion})`);
        for (const m of i.messages) {
            if (m.severity <= 1) {
                console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} at ${m.pointer || m.offset}: ${m.message}`);
            }
        }
        faults += i.numErrors + i.numWarnings;
    }
    return faults === 0 ? 0 : 1;
}

main(process.argv.slice(2)).then((status) => process.exit(status), (e) => {
    console.error(`Error: ${e.message}`);
    process.exit(2);
});
