#!/usr/bin/env python3
"""Transfer benchmark: asHttpDownload against curl and ExtractZip against unzip,
side by side in one run, plus the peak memory of our driver at two data sizes.

Usage: bench/transfers.py [--runs N] [--big-mib N] [--small-mib N]
Builds transfer_bench_driver in build-bench/ (Release), makes its data in a temp
folder that it deletes at the end, and serves it from its own nginx on 127.0.0.1."""

import argparse
import os
import shutil
import sys

import benchlib as b

DRIVER = os.path.join(b.BUILD, "bench", "transfer_bench_driver")


def parse_driver(output):
    fields = dict(part.split("=", 1) for part in output.split() if "=" in part)
    return fields


def make_data(tmp, big, small, zips=True, files=True):
    site = os.path.join(tmp, "site")
    os.makedirs(site)
    b.log(f"making data: {big // b.MIB} MiB and {small // b.MIB} MiB files and zips")
    if files:
        b.write_random_file(os.path.join(site, "big.bin"), big)
        b.write_random_file(os.path.join(site, "small.bin"), small)
    if zips:
        b.write_zip(os.path.join(tmp, "big.zip"), big, 2000, seed=1)
        b.write_zip(os.path.join(tmp, "small.zip"), small, 500, seed=2)
    return site


def time_download(nginx, work, name, tool, ca, check_against=None):
    out = os.path.join(work, "out.bin")
    url = nginx.url(name)
    if tool == "ours":
        run = b.run_measured([DRIVER, "download", url, out], cwd=work)
        ok = run.status == 0 and parse_driver(run.output).get("ok") == "1"
    else:
        run = b.run_measured(["curl", "-sS", "--fail", "--cacert", ca, "-o", out, url], cwd=work)
        ok = run.status == 0
    if not ok:
        raise RuntimeError(f"{tool} download of {url} failed: {run.output[:1500]}")
    if check_against and b.file_digest(out) != check_against:
        raise RuntimeError(f"{tool} download of {url} differs from the served file")
    os.remove(out)
    return run


def time_extract(zip_path, work, tool, check_against=None):
    dest = os.path.join(work, "unpacked")
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    if tool == "ours":
        run = b.run_measured([DRIVER, "extract", zip_path, dest + "/"], cwd=work)
        ok = run.status == 0 and parse_driver(run.output).get("ok") == "1"
    else:
        run = b.run_measured(["unzip", "-o", "-q", zip_path, "-d", dest], cwd=work)
        ok = run.status == 0
    if not ok:
        raise RuntimeError(f"{tool} extraction of {zip_path} failed: {run.output[:1500]}")
    if check_against and b.tree_digest(dest) != check_against:
        raise RuntimeError(f"{tool} extraction of {zip_path} gives other files")
    shutil.rmtree(dest)
    return run


def side_by_side(runs, measure):
    """Runs measure(tool, first) `runs` times per tool, alternating which goes first."""
    results = {"ours": [], "theirs": []}
    for index in range(runs):
        order = ("ours", "theirs") if index % 2 == 0 else ("theirs", "ours")
        for tool in order:
            results[tool].append(measure(tool, index == 0))
    return results


def report_ratio(title, results, target):
    ours = [r.seconds for r in results["ours"]]
    theirs = [r.seconds for r in results["theirs"]]
    ratio = b.median(ours) / b.median(theirs)
    verdict = "met" if ratio <= target else "MISSED"
    if title:
        print(title)
    print(f"  ours   median {b.median(ours):7.3f} s  (runs {b.spread(ours)})"
          f"  peak RSS {max(r.maxrss_kib for r in results['ours']) / 1024:6.1f} MiB")
    print(f"  theirs median {b.median(theirs):7.3f} s  (runs {b.spread(theirs)})"
          f"  peak RSS {max(r.maxrss_kib for r in results['theirs']) / 1024:6.1f} MiB")
    print(f"  ratio ours/theirs {ratio:.3f}  (target <= {target:.2f}: {verdict})")


def bench_downloads(args, tmp, site, nginx, work, ca):
    big_digest = b.file_digest(os.path.join(site, "big.bin"))
    b.log("downloading")
    big = side_by_side(args.runs, lambda tool, first: time_download(
        nginx, work, "big.bin", tool, ca, big_digest if first else None))
    small = [time_download(nginx, work, "small.bin", "ours", ca) for _ in range(3)]
    return big, small


def bench_extracts(args, tmp, work):
    b.log("extracting")
    zip_big = os.path.join(tmp, "big.zip")
    # The reference tree, from unzip, checks both tools' output.
    dest = os.path.join(tmp, "reference")
    b.run_measured(["unzip", "-q", zip_big, "-d", dest])
    reference = b.tree_digest(dest)
    shutil.rmtree(dest)
    big = side_by_side(args.runs, lambda tool, first: time_extract(
        zip_big, work, tool, reference if first else None))
    small = [time_extract(os.path.join(tmp, "small.zip"), work, "ours") for _ in range(3)]
    return big, small


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="timed runs per tool (median)")
    parser.add_argument("--big-mib", type=int, default=1024, help="size of the timed data")
    parser.add_argument("--small-mib", type=int, default=256,
                        help="second size for the memory figures")
    parser.add_argument("--only", choices=("download", "extract"), help="run one half only")
    parser.add_argument("--driver", help="use this driver instead of building one")
    args = parser.parse_args()
    big, small = args.big_mib * b.MIB, args.small_mib * b.MIB

    global DRIVER
    if args.driver:
        DRIVER = os.path.abspath(args.driver)
    else:
        b.log("building transfer_bench_driver (Release) in", b.BUILD)
        b.build(["transfer_bench_driver"])
    downloads = extracts = None
    with b.scratch("vantorium-bench-transfers-") as tmp:
        site = make_data(tmp, big, small, zips=args.only != "download",
                         files=args.only != "extract")
        ca, cert, key = b.make_certs(tmp)
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        shutil.copy(ca, os.path.join(work, "curl-ca-bundle.crt"))
        nginx = b.Nginx(os.path.join(tmp, "nginx"), site, b.free_port(), cert, key)
        try:
            print(f"machine before: {b.machine_load()}")
            if args.only != "extract":
                downloads = bench_downloads(args, tmp, site, nginx, work, ca)
            if args.only != "download":
                extracts = bench_extracts(args, tmp, work)
            print(f"machine after:  {b.machine_load()}")
        finally:
            nginx.stop()

    rows = []
    if downloads:
        print(f"\nDownload of {args.big_mib} MiB over loopback HTTPS (nginx), "
              f"asHttpDownload vs curl -o, {args.runs} runs each")
        report_ratio("", downloads[0], 1.05)
        rows.append(("download", downloads[1], downloads[0]["ours"]))
    if extracts:
        print(f"\nExtraction of a {args.big_mib} MiB zip (2000 files), ExtractZip vs unzip -o -q, "
              f"{args.runs} runs each")
        report_ratio("", extracts[0], 1.10)
        rows.append(("extract", extracts[1], extracts[0]["ours"]))
    report_memory(args, rows)
    return 0


def report_memory(args, rows):
    print("\nPeak resident memory of transfer_bench_driver in MiB (target < 32, flat in size):")
    print("max RSS from /usr/bin/time, and in brackets the driver's own VmHWM")
    print(f"  {'':10}{args.small_mib:>10} MiB{args.big_mib:>13} MiB")
    worst = 0.0

    def peak(runs):
        rss = max(r.maxrss_kib for r in runs) / 1024
        hwm = max(int(parse_driver(r.output).get("vmhwm_kib", -1)) for r in runs) / 1024
        return rss, f"{rss:7.1f} ({hwm:5.1f})"

    for name, at_small, at_big in rows:
        small_rss, small_text = peak(at_small)
        big_rss, big_text = peak(at_big)
        worst = max(worst, small_rss, big_rss)
        print(f"  {name:10}{small_text:>14}{big_text:>17}")
    print(f"  worst {worst:.1f} MiB (target < 32: {'met' if worst < 32 else 'MISSED'})")


if __name__ == "__main__":
    sys.exit(main())
