#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Reading author names written as text into name maps (keys of
// NameComponents.h; a component appears only when it has content, and
// ZRInstitutionalKey only for institutions, as true).
//
// A name is written either directly, "First Middle particles Last Suffix", or
// inverted with commas, "particles Last, First Middle particles" with an
// optional suffix part ("King, Martin Luther, Jr.", "Martin Luther King, Jr."),
// or in BibTeX's three-part form "Last, Suffix, First".
//
// - Particles are the lower-case words before the last name: known ones ("van",
//   "von", "de", "la", "der", "ten", "'t", "dos", "ibn"...) always, other
//   lower-case words when the name also has capitalized words (so case tells
//   them apart), never the first word of a direct name unless known. An elided
//   particle is split from its name: "d'Alembert" gives the particle "d'" and the
//   last name "Alembert". Particles written before the last name in the inverted
//   form belong to the family name and become nonDroppingParticle
//   ("van Gogh, Vincent"); everywhere else they become droppingParticle
//   ("Vincent van Gogh", "Gogh, Vincent van").
// - The capitalized Arabic name elements "Ibn", "Bin", "Bint" and "Abu" right
//   before the last word are part of the last name ("Ibn Sina").
// - A compound last name joined by "y" or "e" stays whole when a given name
//   comes before it ("José Ortega y Gasset").
// - Suffixes are "Jr", "Sr", "Jnr", "Snr", "Esq" (with or without a full stop,
//   any case), "II", "III", "IV", "2nd", "3rd" and "4th", as a comma part or as
//   the last words of a direct name or of a last-name part.
// - Run-together initials are spread out: "J.R.R." reads as "J. R. R.".
// - The first given word is firstName, the further ones middleNames.
// - Text in braces is taken literally as one word, never a particle or suffix:
//   "Jan {van Berg}" has the last name "van Berg". A name that is wholly in
//   braces, "{World Health Organization}", is an institution: its whole text is
//   the last name and it is marked institutional. So is, without braces, a name
//   holding a word that names a kind of body (Organization, University,
//   Institute, Association, Society, Committee, Council, Department, Ministry,
//   Agency, Foundation, Corporation, Consortium, Collaboration, Commission,
//   Federation, Laboratory, Inc, Ltd, LLC, GmbH, PLC and their common
//   spellings in other languages).
namespace zr {

// One name; an empty map when the text holds no last name.
QVariantMap parsedName(const QString& text);

// A family-name text (as entered in a last-name field): leading particles
// (nonDroppingParticle), the last name and a trailing suffix; an elided
// particle is split off as in parsedName. An empty map for an empty text.
QVariantMap parsedLastName(const QString& text);

// The given names of one person (as entered in a first-name field):
// run-together initials spread out, the first word firstName and the further
// ones middleNames ("J.R." gives "J." and "R."). An empty map for an empty text.
QVariantMap parsedFirstNames(const QString& text);

// A list of names. Names are separated by ";", ", and", " and " (any case) and
// ",". A comma both separates names and inverts one name, so each run of
// comma parts between the other separators is read from the left:
// two parts are one inverted name "Last, First" when the first looks like a
// family name (one word, or beginning with a known particle, an Arabic name
// element or a brace group) or the second looks like given names only (one
// word, or nothing but initials); otherwise the first part is a name of its
// own. A suffix part ("Jr.") stays with the name before it. So
// "Berg, Jan and Smith, John", "Berg, Jan, Smith, John" and
// "Berg, Jan; Smith, John" each give two names, "Jan van Berg, John Smith"
// gives two and "Berg, Jan" one. Names without a last name are left out with
// a log line.
QList<QVariantMap> parsedNames(const QString& text);

} // namespace zr
