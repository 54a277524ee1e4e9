// The page's page-list parser against the cases the application's parser
// runs too (tests/unit/pages_test.cpp), so the two can't drift apart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { choosePages, pageTokens, pastEndNote } from '../../ui/pagelist.js';

const { cases } = JSON.parse(readFileSync(new URL('../fixtures/pagelists.json', import.meta.url)));

test('every shared case', () => {
  for (const c of cases) {
    const tokens = pageTokens(c.list);
    const chosen = tokens && choosePages(tokens, c.count);
    const got = !tokens ? { error: 'syntax' } : !chosen ? { error: 'number' }
      : { pages: chosen.pages, pastEnd: chosen.pastEnd };
    const want = c.error ? { error: c.error } : { pages: c.pages, pastEnd: c.pastEnd ?? [] };
    assert.deepEqual(got, want, JSON.stringify(c));
  }
});

test('the past-the-end note', () => {
  const cases = [
    [['9'], 4, 'page 9 is past the end of "a.pdf", which has 4 pages'],
    [['9', '12'], 4, 'pages 9 and 12 are past the end of "a.pdf", which has 4 pages'],
    [['9-12'], 4, 'pages 9-12 are past the end of "a.pdf", which has 4 pages'],
    [['5', '9-12', '15'], 1, 'pages 5, 9-12 and 15 are past the end of "a.pdf", which has 1 page'],
  ];
  for (const [runs, count, want] of cases) assert.equal(pastEndNote(runs, 'a.pdf', count), want);
});
