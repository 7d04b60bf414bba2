#!/usr/bin/env python3
"""Derives the benchmark's tables of real traffic from a combined-format access log.

    tools/derive_bench_tables.py LOG OUTDIR

Writes, into OUTDIR:
  requests.tsv   the distinct request lines ("GET /path HTTP/1.1")
  referrers.tsv  the distinct referrers
  agents.tsv     the distinct user agents
  visits.tsv     every visit of the log (one address's requests without a pause of more than
                 30 minutes), one request a line: seconds since the visit's previous request,
                 request, status, bytes ("-" for none), referrer and agent, the last three as
                 row numbers (from 0) of the tables above; a line "-" ends each visit.
  shape.tsv      lines, addresses and visits of the log, from which the generator scales
                 how often an address comes back.
Addresses and dates are not kept: sestral-loggen --real makes its own.
"""
import re
import sys
from datetime import datetime

LINE = re.compile(r'^(\S+) \S+ \S+ \[([^\]]+)\] "((?:[^"\\]|\\.)*)" (\d{3}) (\d+|-)(?: "((?:[^"\\]|\\.)*)" "((?:[^"\\]|\\.)*)")?')


def main():
    log, out = sys.argv[1], sys.argv[2]
    rows = []
    with open(log, encoding="utf-8", errors="replace") as f:
        for text in f:
            m = LINE.match(text)
            if not m:
                continue
            ip, when, request, status, size, referrer, agent = m.groups()
            t = datetime.strptime(when.split()[0], "%d/%b/%Y:%H:%M:%S").timestamp()
            rows.append((ip, t, request, status, size, referrer or "-", agent or "-"))
    tables = {"requests": {}, "referrers": {}, "agents": {}}

    def number(table, value):
        return tables[table].setdefault(value, len(tables[table]))

    by_ip = {}
    for r in rows:
        by_ip.setdefault(r[0], []).append(r)
    visits = []
    for ip in sorted(by_ip):
        requests = sorted(by_ip[ip], key=lambda r: r[1])
        visit, previous = [], None
        for r in requests:
            if previous is not None and r[1] - previous > 1800:
                visits.append(visit)
                visit = []
            gap = 0 if previous is None or not visit else int(r[1] - previous)
            visit.append((gap, number("requests", r[2]), r[3], r[4], number("referrers", r[5]), number("agents", r[6])))
            previous = r[1]
        visits.append(visit)
    for name, values in tables.items():
        with open(f"{out}/{name}.tsv", "w", encoding="utf-8") as f:
            for value in sorted(values, key=values.get):
                f.write(value.replace("\t", " ").replace("\n", " ") + "\n")
    with open(f"{out}/visits.tsv", "w", encoding="utf-8") as f:
        for visit in visits:
            for v in visit:
                f.write("\t".join(str(x) for x in v) + "\n")
            f.write("-\n")
    with open(f"{out}/shape.tsv", "w", encoding="utf-8") as f:
        f.write(f"{len(rows)}\t{len(by_ip)}\t{len(visits)}\n")


if __name__ == "__main__":
    main()
