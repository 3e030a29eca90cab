// Comparing the page's arrays with the native program's: equal to the bit,
// or, where a library function is known to round differently, no further
// apart than a stated bound. The message says where and by how much.
import assert from 'node:assert/strict';

function bytesOf(array) {
  return Buffer.from(array.buffer, array.byteOffset, array.byteLength);
}

export function assertSameBits(actual, expected, what) {
  assert.equal(actual.constructor.name, expected.constructor.name, `${what}: array type`);
  assert.equal(actual.length, expected.length, `${what}: length`);
  if (bytesOf(actual).equals(bytesOf(expected))) return;
  let first = -1;
  let count = 0;
  let largest = 0;
  for (let i = 0; i < actual.length; ++i) {
    if (Object.is(actual[i], expected[i])) continue;
    if (first < 0) first = i;
    count += 1;
    largest = Math.max(largest, Math.abs(actual[i] - expected[i]));
  }
  assert.fail(`${what}: ${count} of ${actual.length} values differ, the first at ${first} ` +
    `(page ${actual[first]}, native ${expected[first]}), the largest by ${largest}`);
}

// The largest difference between two Float64Arrays; fails above `bound` or
// where one is not finite. Returns it so the test can print it.
export function largestDifference(actual, expected, bound, what) {
  assert.equal(actual.length, expected.length, `${what}: length`);
  let largest = 0;
  let at = -1;
  let differing = 0;
  for (let i = 0; i < actual.length; ++i) {
    assert.ok(Number.isFinite(actual[i]) && Number.isFinite(expected[i]),
      `${what}[${i}]: page ${actual[i]}, native ${expected[i]}`);
    const d = Math.abs(actual[i] - expected[i]);
    if (d !== 0) differing += 1;
    if (d > largest) {
      largest = d;
      at = i;
    }
  }
  assert.ok(largest <= bound,
    `${what}: values ${largest} apart at ${at} (page ${actual[at]}, native ${expected[at]}), more than ${bound}`);
  return { largest, differing };
}
