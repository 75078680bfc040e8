// Usage: node scripts/include-layers.mjs [--figures]
// Checks that includes between the folders of source/ point down the floors, that folders on one
// floor include each other only along the arrows listed here, that no circle of includes crosses
// folders, and that lan/ stays free of JUCE.
// With --figures it prints the files in include circles and the longest source files instead.
import fs from 'node:fs';
import path from 'node:path';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const floors = { core: 3, editor: 3, local: 2, cloud: 2, lan: 2, marks: 2, sheet: 2, picture: 2, state: 1, utils: 0 };
// Arrows between folders on one floor; together they must never make a circle.
const sideways = ['editor>core', 'cloud>local', 'cloud>picture', 'lan>local', 'local>marks', 'local>picture', 'sheet>marks'];
// The test host may include anything; LanReceiver hands the receiver's pictures to a JUCE instance.
const unchecked = ['host'];
const juceFree = { lan: ['lan/LanReceiver'] };

const files = [];
const walk = (dir) => {
  for (const entry of fs.readdirSync(path.join(root, dir), { withFileTypes: true })) {
    const name = path.join(dir, entry.name);
    if (entry.isDirectory()) walk(name);
    else if (/\.(h|cpp)$/.test(entry.name)) files.push(name.slice('source/'.length));
  }
};
walk('source');

const folderOf = (file) => file.split('/')[0];
const includes = new Map(files.map((file) => [file, []]));
const juce = new Set();
for (const file of files) {
  const text = fs.readFileSync(path.join(root, 'source', file), 'utf8');
  if (/^\s*#\s*include\s*<juce_/m.test(text)) juce.add(file);
  for (const [, name] of text.matchAll(/^\s*#\s*include\s*"([^"]+)"/gm)) {
    const target = [name, path.join(path.dirname(file), name)].find((f) => includes.has(f));
    if (target) includes.get(file).push(target);
  }
}

// A class is its header and its sources; a source with no header of its own (the processor's
// glue, the editor's native functions) belongs to the class whose members it defines.
const classHeader = new Map();
for (const file of files.filter((f) => f.endsWith('.h')))
  for (const [, name] of fs.readFileSync(path.join(root, 'source', file), 'utf8').matchAll(/^(?:class|struct) (\w+)\b[^;]*$/gm))
    classHeader.set(name, file.replace(/\.h$/, ''));
const unitOf = (file) => {
  const stem = file.replace(/\.(h|cpp)$/, '');
  if (file.endsWith('.h') || includes.has(stem + '.h')) return stem;
  const text = fs.readFileSync(path.join(root, 'source', file), 'utf8');
  const owner = text.match(/^[\w:<>*& ]*?\b(\w+)::~?\w+\s*\(/m);
  return (owner && classHeader.get(owner[1])) || stem;
};
const units = new Map();
for (const [file, targets] of includes) {
  const unit = unitOf(file);
  if (!units.has(unit)) units.set(unit, { files: [], next: new Set() });
  units.get(unit).files.push(file);
  for (const target of targets) if (unitOf(target) !== unit) units.get(unit).next.add(unitOf(target));
}

// Strongly connected groups of classes (Tarjan); any group of more than one is a circle.
const circles = [];
const order = new Map(), low = new Map(), stack = [];
const visit = (unit) => {
  order.set(unit, order.size);
  low.set(unit, order.get(unit));
  stack.push(unit);
  for (const next of units.get(unit).next) {
    if (!order.has(next)) visit(next);
    if (stack.includes(next)) low.set(unit, Math.min(low.get(unit), low.get(next)));
  }
  if (low.get(unit) === order.get(unit)) {
    const group = stack.splice(stack.indexOf(unit));
    if (group.length > 1) circles.push(group);
  }
};
for (const unit of units.keys()) if (!order.has(unit)) visit(unit);

if (process.argv.includes('--figures')) {
  const inCircles = circles.flat().flatMap((unit) => units.get(unit).files);
  console.log(`files in include circles: ${inCircles.length}`);
  for (const group of circles) console.log(`  circle: ${group.join(' ')}`);
  const lengths = files.map((file) => [fs.readFileSync(path.join(root, 'source', file), 'utf8').split('\n').length - 1, file]);
  lengths.sort((a, b) => b[0] - a[0]);
  for (const [lines, file] of lengths.slice(0, 5)) console.log(`  ${lines} source/${file}`);
  process.exit(0);
}

const faults = [];
for (const [file, targets] of includes) {
  const from = folderOf(file);
  if (unchecked.includes(from)) continue;
  if (!(from in floors)) faults.push(`source/${file}: folder ${from} has no floor here`);
  for (const target of targets) {
    const to = folderOf(target);
    if (from === to || floors[to] < floors[from] || sideways.includes(`${from}>${to}`)) continue;
    faults.push(`source/${file} includes ${target}: ${from} may not include ${to}`);
  }
  if (juce.has(file) && folderOf(file) in juceFree && !juceFree[folderOf(file)].includes(file.replace(/\.(h|cpp)$/, '')))
    faults.push(`source/${file} includes JUCE, which ${folderOf(file)}/ does without`);
}
// A circle inside one folder is that folder's own business (a class split over files whose parts
// call each other); one that crosses folders would undo the floors.
for (const group of circles)
  if (new Set(group.map(folderOf)).size > 1) faults.push(`include circle across folders: ${group.join(' > ')}`);
// The sideways arrows themselves must not make a circle of folders.
const reaches = (from, to, seen = new Set()) =>
  sideways.some((arrow) => {
    const [a, b] = arrow.split('>');
    return a === from && !seen.has(b) && (b === to || reaches(b, to, seen.add(b)));
  });
for (const folder of Object.keys(floors)) if (reaches(folder, folder)) faults.push(`the sideways arrows make a circle through ${folder}`);

for (const fault of faults) console.error(`layers: ${fault}`);
process.exit(faults.length > 0 ? 1 : 0);
