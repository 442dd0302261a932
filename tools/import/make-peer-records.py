#!/usr/bin/python3
"""Writes the records the import checks read through Debian's bibutils: a MODS
file of 50 journal articles and, beside it, what each record says (title,
authors in order, year, volume, pages, journal, DOI) as JSON.

    tools/import/make-peer-records.py tests/fixtures/import
"""
import json
import random
import sys
from xml.sax.saxutils import escape

FAMILIES = ["Berg", "Müller", "Nakamura", "O'Neill", "Smith", "Øster", "García", "Kowalski", "Dubois",
            "Lindqvist", "Rossi", "Novák", "Papadopoulos", "Ivanova", "Chen", "Okafor"]
GIVEN = ["Jan", "Jürgen", "Keiko", "Siobhán", "John", "Åse", "María", "Piotr", "Élise", "Karin", "Luca",
         "Tomáš", "Eleni", "Olga", "Wei", "Chidi"]
WORDS = ["place", "cells", "neural", "coding", "of", "space", "in", "a", "changing", "room", "memory",
         "grid", "signals", "during", "sleep", "and", "navigation", "models", "cortical", "dynamics"]
JOURNALS = ["Journal of Space", "Neural Systems", "Cortex Letters", "Annals of Memory", "Brain & Behaviour"]


def main(folder):
    rng = random.Random(38)
    records = []
    xml = ['<?xml version="1.0" encoding="UTF-8"?>', '<modsCollection xmlns="http://www.loc.gov/mods/v3">']
    for index in range(50):
        title = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 9))).capitalize()
        authors = [(rng.choice(FAMILIES), rng.choice(GIVEN)) for _ in range(rng.randint(1, 4))]
        year = str(rng.randint(1950, 2024))
        volume = str(rng.randint(1, 300))
        start = rng.randint(1, 900)
        end = start + rng.randint(1, 40)
        journal = rng.choice(JOURNALS)
        doi = "10.%d/peer.%d.%03d" % (rng.randint(1000, 99999), int(year), index)
        records.append({"title": title, "authors": ["%s, %s" % a for a in authors], "year": year,
                        "volume": volume, "startpage": str(start), "endpage": str(end),
                        "journal": journal, "doi": doi})
        xml.append('<mods ID="peer%02d">' % index)
        xml.append('  <titleInfo><title>%s</title></titleInfo>' % escape(title))
        for family, given in authors:
            xml.append('  <name type="personal"><namePart type="given">%s</namePart>'
                       '<namePart type="family">%s</namePart><role><roleTerm authority="marcrelator" '
                       'type="text">author</roleTerm></role></name>' % (escape(given), escape(family)))
        xml.append('  <originInfo><dateIssued>%s</dateIssued></originInfo>' % year)
        xml.append('  <relatedItem type="host"><titleInfo><title>%s</title></titleInfo>'
                   '<originInfo><issuance>continuing</issuance></originInfo>'
                   '<genre authority="marcgt">periodical</genre><genre>academic journal</genre></relatedItem>'
                   % escape(journal))
        xml.append('  <identifier type="doi">%s</identifier>' % doi)
        xml.append('  <part><date>%s</date><detail type="volume"><number>%s</number></detail>'
                   '<extent unit="page"><start>%d</start><end>%d</end></extent></part>' % (year, volume, start, end))
        xml.append('  <genre>journal article</genre>')
        xml.append('</mods>')
    xml.append('</modsCollection>')
    with open(folder + "/peer-records.mods.xml", "w", encoding="utf-8") as out:
        out.write("\n".join(xml) + "\n")
    with open(folder + "/peer-records.json", "w", encoding="utf-8") as out:
        json.dump(records, out, ensure_ascii=False, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main(sys.argv[1])
