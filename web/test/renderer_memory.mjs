// SPDX-License-Identifier: MIT
// Memory of the browser the page tests drive, read from /proc.
import fs from 'node:fs';

// The largest peak resident size of this browser's renderers, in MiB.
export function rendererPeakMiB(browser) {
  const parent = new Map();
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try { parent.set(pid, fs.readFileSync(`/proc/${pid}/stat`, 'latin1').replace(/^.*\) /, '').split(' ')[1]); } catch { /* gone */ }
  }
  const ours = (pid) => { for (let p = pid; p && p !== '1'; p = parent.get(p)) if (p === String(browser.process().pid)) return true; return false; };
  let peak = 0;
  for (const pid of parent.keys()) {
    try {
      if (!ours(pid) || !/--type=renderer\b/.test(fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1'))) continue;
      const hwm = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'latin1'));
      if (hwm) peak = Math.max(peak, Number(hwm[1]) / 1024);
    } catch { /* gone meanwhile */ }
  }
  return peak;
}
