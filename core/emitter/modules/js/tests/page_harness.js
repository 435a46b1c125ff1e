// Runs the script of a page in a fresh context and prints one JSON line per
// expression given after the page file: the page must hold exactly one script
// element, and its script must run.
'use strict';
const fs = require('fs');
const vm = require('vm');
const html = fs.readFileSync(process.argv[2], 'utf8');
const opens = (html.match(/<script/gi) || []).length;
const closes = (html.match(/<\/script/gi) || []).length;
console.log(JSON.stringify(opens === 1 && closes === 1 ? 'one script element' : `script tags ${opens}/${closes}`));
const m = /<script>([\s\S]*)<\/script>/i.exec(html);
const ctx = {
  parent: {main: {getNewUyDate: (y, mo, d, h, mi, s) => [y, mo, d, h, mi, s].join(',')}, uyCB: () => {}},
  document: {domain: 'cal.example.com'},
  window: {name: 'frame'},
};
vm.createContext(ctx);
try {
  vm.runInContext(m ? m[1] : '', ctx);
  console.log(JSON.stringify('ran'));
} catch (e) {
  console.log(JSON.stringify('error: ' + e.message));
}
for (const expr of process.argv.slice(3)) {
  let v;
  try {
    v = vm.runInContext(expr, ctx);
  } catch (e) {
    v = 'error: ' + e.message;
  }
  console.log(JSON.stringify(v === undefined ? null : v));
}
