// Writes tests/support/data/regex-expectations.json: what node's own RegExp finds
// for every pattern of the list below on every subject of the corpus. The C++
// regex module must find the same matches and group offsets (UTF-16 code units).
//
//   node scripts/regex-expectations.mjs        (node v20 or later)
//
// Subjects are stored as arrays of UTF-16 code units so lone surrogates survive JSON.
// Without the "u" flag JavaScript may split a surrogate pair ("." takes one code
// unit); the C++ module never does. Such rows take their expectation from the same
// pattern with "u" added and say so with "expectedWith": "u".
// With "i" but without "u", JavaScript never folds the long s (U+017F) or the Kelvin sign
// (U+212A) to an ASCII letter and PCRE2 does, a difference the program never meets (it
// asks for "i" only with "u" where these can occur): those rows are left out.

import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const subjects = [
  '',
  'Hello world',
  '  lead and trail  ',
  'a\u00A0b\u3000c\uFEFFd\u0085e\u2007f\u200Bg',
  'line1\r\nline2\rline3\nline4\u2028line5\u2029end\r\n',
  '\n\n  \r\n\t\n',
  '\u{1F600} emoji \u{1D7D8}\u{1D7D9} digits \u{1F600}x',
  'a\uD800b \uDC00c 1\uD83D',
  '\uDE00lone low first, then \uD83D\uDE00 pair',
  'RAPID APIs (API). C++ and C++11 c++ API_KEY API',
  '**bold** and *em* and _it_ `code` ~~gone~~ * not *',
  '# Title\n  - item\n* star\n+ plus\n\t- tab',
  '[link](http://x.y/z) and https://a.b/c?d=1. Done',
  '\uC548\uB155\uD558\uC138\uC694. \uBC88\uC5ED\uD574 \uC8FC\uC138\uC694! 123 \uFF14\uFF15\uFF16 \u0663',
  '\u00E9cole \u00C9COLE stra\u00DFe \u03C3\u03C2 \u03A3 Hello HELLO',
  'aa ab a\tb aaa',
  'word word other other',
  'user@example.com',
  'e.mail@x.y z',
  'He said "Done." Next one\u2026 Fine! Ok?  Yes.\u201D Then',
  'v1.2.3 and 3.14 or 10, x_y_z fooBar',
  'x{2} a{ b] } {,2} a{1,',
  '\u0000nul\u000Bvt\fff\bbs',
  // Word characters by case folding under "iu": the long s and the Kelvin sign.
  'Fix thi\u017F: body',
  'Fix it\u212A: body',
];

const patterns = [
  ['\\s+', ''],
  ['\\S+', ''],
  ['\\s', 'u'],
  ['[\\s,]+', ''],
  ['[^\\s,]+', ''],
  ['[^\\S\\n]+', ''],
  ['[a\\S]+', ''],
  ['[\\S]', 'u'],
  ['\\\\s', ''],
  ['[.]', ''],
  ['.', ''],
  ['.', 'u'],
  ['.+', ''],
  ['.+', 's'],
  ['^\\w+', ''],
  ['\\w+$', ''],
  ['$', ''],
  ['^', 'm'],
  ['$', 'm'],
  ['^.*$', 'm'],
  ['^\\s*$', 'm'],
  ['^(\\s*)[-*+]\\s+', 'm'],
  ['^#{1,6}\\s+(.+)$', 'm'],
  ['\\b\\w+\\b', ''],
  ['\\B\\w', ''],
  ['\\d+', ''],
  ['\\p{N}+', 'u'],
  ['\\p{N}$', 'u'],
  ['\\p{L}+', 'u'],
  ['\\p{Lu}', 'u'],
  ['\\P{L}+', 'u'],
  ['\\p{Letter}\\p{Script=Hangul}?', 'u'],
  ['\\p{N}', ''],
  ['(?<=\\s)\\w+', ''],
  ['(?<![A-Za-z0-9_])API(?![A-Za-z0-9_])', ''],
  ['(?<![A-Za-z0-9_])C\\+\\+(?![A-Za-z0-9_])', ''],
  ['\\w+(?=\\s)', ''],
  ['(?<=a|bc)\\w', ''],
  ['\\*\\*(.+?)\\*\\*', 'm'],
  ['(?<![\\w*])\\*(?!\\s)(.+?)(?<!\\s)\\*(?![\\w*])', 'm'],
  ['~~(.+?)~~', 'm'],
  ['\\[([^\\]]+)\\]\\(([^)]+)\\)', 'm'],
  ['<(.*?)>|"(.*?)"', ''],
  ['hello', 'i'],
  ['[a-z]+', 'i'],
  ['\u00C9COLE|\u03A3+', 'i'],
  ['(?:please|can you)?\\s*(rewrite|fix)\\b', 'iu'],
  ['\\u00A0|\\u3000|\\uFEFF', ''],
  ['\\u{1F600}', 'u'],
  ['\\uD83D\\uDE00', ''],
  ['\\u0085', ''],
  ['[\\u3000\\uFEFF]', ''],
  ['(a)|(b)', ''],
  ['(\\w)\\1', ''],
  ['(a)?b\\1', ''],
  ['\\1(a)', ''],
  ['(?<w>\\w+)\\s\\k<w>', ''],
  ['\\r\\n|\\r|\\n', ''],
  ['\\r?\\n', ''],
  ['[.!?\u3002\uFF01\uFF1F]+["\'\u201D\u2019\\)\\]]*(?=\\s+\\S)', ''],
  ['[\uAC00-\uD7A3]', ''],
  ['^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$', ''],
  ['https?://\\S+', ''],
  ['`[^`]*`|https?://\\S+', ''],
  ['a*?', ''],
  ['(?:)', ''],
  ['x*', ''],
  ['a{', ''],
  ['\\]|\\}', ''],
  ['{,2}', ''],
  ['[^]', ''],
  ['[]', ''],
  ['\\v|\\0|\\cJ|\\x41', ''],
  ['[\\b]', ''],
  ['[\\w-]+', ''],
  ['[\\s-z]+', ''],
  ['\\b\\d+(?:\\.\\d+)?\\b', ''],
  ['\\b[A-Za-z]+_[A-Za-z_]+\\b', ''],
  ['[^\\r\\n]+', ''],
  ['\\w+', 'iu'],
  ['\\W+', 'iu'],
  ['\\b\\w|\\w\\b', 'iu'],
  ['\\B.', 'iu'],
  ['[\\W\\d]+', 'iu'],
  ['[^\\W\\s]+', 'iu'],
  ['[^\\w:]+', 'iu'],
  ['(?:fix) (?:this|it)\\b', 'iu'],
];

const toUnits = (s) => Array.from({ length: s.length }, (_, i) => s.charCodeAt(i));

const splitsPair = (s, offsets) =>
  offsets.some(
    (o) =>
      o > 0 && o < s.length &&
      s.charCodeAt(o - 1) >= 0xd800 && s.charCodeAt(o - 1) <= 0xdbff &&
      s.charCodeAt(o) >= 0xdc00 && s.charCodeAt(o) <= 0xdfff,
  );

// Each match as [start, end, g1start, g1end, ...] with -1 for a group that took no part.
function run(source, flags, subject) {
  const re = new RegExp(source, flags + 'gd');
  const out = [];
  for (const m of subject.matchAll(re)) {
    const row = [];
    for (const span of m.indices) row.push(...(span ? span : [-1, -1]));
    out.push(row);
  }
  return out;
}

const foldsToAscii = (subject) => /[\u017F\u212A]/.test(subject);

const rows = [];
patterns.forEach(([source, flags], p) => {
  subjects.forEach((subject, s) => {
    if (flags.includes('i') && !flags.includes('u') && foldsToAscii(subject)) return;
    let matches = run(source, flags, subject);
    const row = { p, s };
    if (!flags.includes('u') && splitsPair(subject, matches.flat())) {
      matches = run(source, flags + 'u', subject);
      row.expectedWith = 'u';
    }
    row.matches = matches;
    rows.push(row);
  });
});

const table = {
  generatedBy: 'scripts/regex-expectations.mjs',
  node: process.version,
  subjects: subjects.map(toUnits),
  patterns: patterns.map(([source, flags]) => ({ source, flags })),
  rows,
};

const here = dirname(fileURLToPath(import.meta.url));
const target = join(here, '..', 'tests', 'support', 'data', 'regex-expectations.json');
const lines = [
  '{',
  `  "generatedBy": ${JSON.stringify(table.generatedBy)},`,
  `  "node": ${JSON.stringify(table.node)},`,
  '  "subjects": [',
  table.subjects.map((u) => '    ' + JSON.stringify(u)).join(',\n'),
  '  ],',
  '  "patterns": [',
  table.patterns.map((x) => '    ' + JSON.stringify(x)).join(',\n'),
  '  ],',
  '  "rows": [',
  table.rows.map((r) => '    ' + JSON.stringify(r)).join(',\n'),
  '  ]',
  '}',
  '',
];
writeFileSync(target, lines.join('\n'));
console.log(`${rows.length} rows written to ${target}`);
