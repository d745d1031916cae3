#!/usr/bin/python3
"""Writes a seeded synthetic filter list of the real list's shape.

usage: make_list.py OUT.txt [--rules N] [--seed S]

Shares: 55% "||host^", 31% element hiding, 8.5% "||host^$options", 2% other
"||" rules, 1.2% plain rules with options, 0.9% "@@" exceptions, 0.5% plain
rules, 0.3% comments, the rest "/regex/" rules; a few rules use options or
expressions that WebKit does not take. The header and a checksum line come
first.
"""

import argparse
import hashlib
import random

SYLLABLES = ["ad", "bo", "cli", "da", "fer", "go", "kun", "li", "mo", "nex", "pa", "quo", "ra", "sti", "tu",
             "vel", "wo", "xen", "yo", "zu", "trak", "pix", "serv", "metr", "ban"]
TLDS = ["com", "net", "org", "io", "xyz", "info", "de", "co.uk"]
TYPES = ["script", "image", "stylesheet", "xmlhttprequest", "subdocument", "media", "font", "popup", "ping",
         "websocket", "other"]
UNSUPPORTED = ["csp=script-src 'none'", "redirect=noopjs", "rewrite=abp-resource:blank-js", "generichide",
               "document", "elemhide"]
SELECTORS = [".ad", "#banner", ".sponsored", "div[id^=\"ad-\"]", ".promo-box", "#top-ads", ".adsbygoogle",
             "aside.ad-slot", ".text-ad", "iframe[src*=\"ads\"]"]
PATHS = ["/ads/", "/banner/", "/adframe", "/track.js", "/pixel.gif", "/sponsor/", "/popunder", "/adserver/",
         "-ad-", "_advert_", "/metrics?", "/beacon."]


def host(rng):
    name = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4)))
    if rng.random() < 0.3:
        name = rng.choice(SYLLABLES) + "." + name
    return name + "." + rng.choice(TLDS)


def options(rng, allow_unsupported=True):
    picked = []
    if rng.random() < 0.5:
        picked.append(rng.choice(["third-party", "~third-party"]))
    if rng.random() < 0.6:
        for kind in rng.sample(TYPES, rng.randint(1, 3)):
            picked.append(("~" if rng.random() < 0.15 else "") + kind)
    if rng.random() < 0.3:
        domains = [host(rng) for _ in range(rng.randint(1, 3))]
        negate = rng.random() < 0.3
        picked.append("domain=" + "|".join(("~" if negate else "") + d for d in domains))
    if allow_unsupported and rng.random() < 0.08:
        picked.append(rng.choice(UNSUPPORTED))
    if not picked:
        picked.append("third-party")
    return ",".join(picked)


def rule(rng):
    roll = rng.random() * 100
    if roll < 55:
        return "||%s^" % host(rng)
    roll -= 55
    if roll < 31:
        selector = rng.choice(SELECTORS)
        if rng.random() < 0.25:
            return "##" + selector
        domains = [host(rng) for _ in range(rng.randint(1, 3))]
        if rng.random() < 0.05:
            return ",".join(domains) + "#?#" + selector + ":-abp-has(.x)"
        return ",".join(domains) + "##" + selector
    roll -= 31
    if roll < 8.5:
        return "||%s^$%s" % (host(rng), options(rng))
    roll -= 8.5
    if roll < 2:
        return "||%s%s" % (host(rng), rng.choice(PATHS) + rng.choice(["", "*", "^", "|"]))
    roll -= 2
    if roll < 1.2:
        return "%s$%s" % (rng.choice(PATHS), options(rng))
    roll -= 1.2
    if roll < 0.9:
        return "@@||%s^$%s" % (host(rng), options(rng, allow_unsupported=False))
    roll -= 0.9
    if roll < 0.5:
        return rng.choice(["|", ""]) + rng.choice(PATHS) + rng.choice(SYLLABLES) + rng.choice(["", "|", "^", "*.js"])
    roll -= 0.5
    if roll < 0.3:
        return "! " + " ".join(rng.choice(SYLLABLES) for _ in range(4))
    return rng.choice([r"/^https?:\/\/[a-z]{8}\.xyz\//", r"/\/ad[0-9]+\.js/", r"/banner[_-]?[0-9]*\.gif/",
                       r"/^https?:\/\/(www\.)?%s\//" % host(rng).replace(".", r"\.")])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--rules", type=int, default=76000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    rules = [rule(rng) for _ in range(args.rules)]
    body = "\n".join(rules) + "\n"
    checksum = hashlib.sha256(body.encode()).hexdigest()[:22]
    with open(args.out, "w", encoding="utf-8") as out:
        out.write("[Adblock Plus 2.0]\n! Checksum: %s\n! Title: synthetic list\n%s" % (checksum, body))


if __name__ == "__main__":
    main()
