/*
 * Gives the program one shared spelling for each query operator and field code, so that code can
 * name a constant instead of repeating a literal. As inline variables the strings are one object
 * per name across the translation units that include the header, and no source file has to define
 * them. They are plain values without logic: nothing here checks, translates or registers a code,
 * so adding a constant does not by itself make a parser or an engine understand it.
 */
#pragma once

#include <QString>

// The operators and field codes of the query language. A field code is what
// a term's fieldCode holds and what the user writes before a colon or
// between square brackets, in any letter case ("au:smith", "smith[au]");
// which of them the parser recognises in query text is the field-code
// dictionary's choice (ZRQueryTerm::fieldCodes). Each engine maps the codes
// it supports to its own fields.

inline const QString ZRQueryTermOperatorAND = QStringLiteral("AND");
// The operators have the same upper-case form as the codes below, and no code repeats one of them,
// so a string from this header is either an operator or a field code. These are the written names;
// ZRQueryTermToken displays the same three operators as "+", "|" and "-".
inline const QString ZRQueryTermOperatorOR = QStringLiteral("OR");
inline const QString ZRQueryTermOperatorNOT = QStringLiteral("NOT");

// QString's == is case-sensitive and the codes are in upper case, so text typed as "au" has to be
// brought to "AU" before it equals a constant. Keep the values distinct as well: two constants
// with equal text could not be told apart once stored in a term.
inline const QString ZRQueryTermFieldCodeAll = QStringLiteral("ALL");
inline const QString ZRQueryTermFieldCodeTitle = QStringLiteral("TI");
inline const QString ZRQueryTermFieldCodeSummary = QStringLiteral("AB");
inline const QString ZRQueryTermFieldCodeAuthor = QStringLiteral("AU");
// This code starts with a digit. A pattern that accepts letters only would match just the "AU" of
// "1AU" and so yield the plain author code.
inline const QString ZRQueryTermFieldCodeFirstAuthor = QStringLiteral("1AU");
inline const QString ZRQueryTermFieldCodeLastAuthor = QStringLiteral("LAU");
inline const QString ZRQueryTermFieldCodeEditor = QStringLiteral("ED");
inline const QString ZRQueryTermFieldCodeAffiliation = QStringLiteral("AD");
inline const QString ZRQueryTermFieldCodeSource = QStringLiteral("SO");
inline const QString ZRQueryTermFieldCodePublisher = QStringLiteral("PB");
inline const QString ZRQueryTermFieldCodeVolume = QStringLiteral("VOL");
inline const QString ZRQueryTermFieldCodeNumber = QStringLiteral("NR");
inline const QString ZRQueryTermFieldCodePages = QStringLiteral("PG");
inline const QString ZRQueryTermFieldCodeDatePublished = QStringLiteral("DP");
inline const QString ZRQueryTermFieldCodePublicationType = QStringLiteral("PT");
inline const QString ZRQueryTermFieldCodeLanguage = QStringLiteral("LA");
inline const QString ZRQueryTermFieldCodeKeyword = QStringLiteral("KW");
inline const QString ZRQueryTermFieldCodeIdentifier = QStringLiteral("ID");
inline const QString ZRQueryTermFieldCodeDOI = QStringLiteral("DOI");
inline const QString ZRQueryTermFieldCodeISBN = QStringLiteral("ISBN");
// A single code, not a combination of "TI" and "AB": code that handles those two does not thereby
// handle "TIAB". Since some codes begin with another one ("TI", "TIAB", "TIRV"), compare whole
// strings, not prefixes.
inline const QString ZRQueryTermFieldCodeTitleAbstract = QStringLiteral("TIAB");
inline const QString ZRQueryTermFieldCodeJournal = QStringLiteral("TA");
// Constants with related names can hold different strings, here "VI" against "VOL" and further
// down "LASTAU" against "LAU". Nothing in this header makes them equal, so code that should treat
// such a pair alike must name both.
inline const QString ZRQueryTermFieldCodeVolumeAlternative = QStringLiteral("VI");
inline const QString ZRQueryTermFieldCodeIssue = QStringLiteral("IP");
inline const QString ZRQueryTermFieldCodeYear = QStringLiteral("YR");
inline const QString ZRQueryTermFieldCodePublishedYear = QStringLiteral("PY");
inline const QString ZRQueryTermFieldCodeMajorSubjectHeading = QStringLiteral("MAJR");
inline const QString ZRQueryTermFieldCodeMeSHHeading = QStringLiteral("MH");
inline const QString ZRQueryTermFieldCodeSubject = QStringLiteral("SB");
inline const QString ZRQueryTermFieldCodePMID = QStringLiteral("PMID");
// Easy to mix up: "PD" is "DP" reversed and also the start of "PDF", yet these are three separate
// codes. The same goes for "RN" and "NR".
inline const QString ZRQueryTermFieldCodePredefined = QStringLiteral("PD");
inline const QString ZRQueryTermFieldCodePDF = QStringLiteral("PDF");
inline const QString ZRQueryTermFieldCodeReview = QStringLiteral("RV");
inline const QString ZRQueryTermFieldCodeNotes = QStringLiteral("NT");
inline const QString ZRQueryTermFieldCodeRating = QStringLiteral("RT");
inline const QString ZRQueryTermFieldCodeTextWords = QStringLiteral("TW");
inline const QString ZRQueryTermFieldCodeISSN = QStringLiteral("ISSN");
inline const QString ZRQueryTermFieldCodeSupplementalFiles = QStringLiteral("SUPPL");
inline const QString ZRQueryTermFieldCodeGrantNumber = QStringLiteral("GN");
inline const QString ZRQueryTermFieldCodeLastAuthorAlternative = QStringLiteral("LASTAU");
inline const QString ZRQueryTermFieldCodeCorporateAuthor = QStringLiteral("CORP");
inline const QString ZRQueryTermFieldCodeConference = QStringLiteral("CONF");
inline const QString ZRQueryTermFieldCodePatent = QStringLiteral("PAT");
inline const QString ZRQueryTermFieldCodeChemicalName = QStringLiteral("CHEM");
inline const QString ZRQueryTermFieldCodeAccessionNumber = QStringLiteral("ACC");
inline const QString ZRQueryTermFieldCodeCASNumber = QStringLiteral("CAS");
inline const QString ZRQueryTermFieldCodeCODEN = QStringLiteral("CODEN");
inline const QString ZRQueryTermFieldCodePhotographer = QStringLiteral("PH");
inline const QString ZRQueryTermFieldCodeReviewer = QStringLiteral("RW");
inline const QString ZRQueryTermFieldCodeAdvisor = QStringLiteral("AV");
inline const QString ZRQueryTermFieldCodeTranslator = QStringLiteral("TR");
inline const QString ZRQueryTermFieldCodeConferenceLocation = QStringLiteral("LOC");
inline const QString ZRQueryTermFieldCodeConferenceSponsor = QStringLiteral("SP");
inline const QString ZRQueryTermFieldCodeConferenceYear = QStringLiteral("CY");
inline const QString ZRQueryTermFieldCodeObject = QStringLiteral("OBJ");
inline const QString ZRQueryTermFieldCodePosition = QStringLiteral("POS");
inline const QString ZRQueryTermFieldCodeBibCode = QStringLiteral("BIB");
inline const QString ZRQueryTermFieldCodeSubjectCategory = QStringLiteral("SC");
inline const QString ZRQueryTermFieldCodeReportNumber = QStringLiteral("RN");
inline const QString ZRQueryTermFieldCodeComment = QStringLiteral("CO");
// Like "ALL", "CAT" and "OPEN", this code is also an ordinary English word, so only the colon or
// the brackets show that a code is meant.
inline const QString ZRQueryTermFieldCodeAssignee = QStringLiteral("AS");
inline const QString ZRQueryTermFieldCodeInventor = QStringLiteral("INV");
inline const QString ZRQueryTermFieldCodeClassification = QStringLiteral("CLASS");
inline const QString ZRQueryTermFieldCodeInternationalClassification = QStringLiteral("INTL");
inline const QString ZRQueryTermFieldCodeCatalogNumber = QStringLiteral("CAT");
inline const QString ZRQueryTermFieldCodePartNumber = QStringLiteral("PN");
inline const QString ZRQueryTermFieldCodeStandardNumber = QStringLiteral("STN");
inline const QString ZRQueryTermFieldCodePACSNumber = QStringLiteral("PACS");
inline const QString ZRQueryTermFieldCodeAuthorReviewed = QStringLiteral("AURV");
inline const QString ZRQueryTermFieldCodeTitleReviewed = QStringLiteral("TIRV");
inline const QString ZRQueryTermFieldCodeInstitutionCode = QStringLiteral("IC");
inline const QString ZRQueryTermFieldCodeMRCode = QStringLiteral("MR");
inline const QString ZRQueryTermFieldCodeMSCPrimarySecondary = QStringLiteral("MSC");
inline const QString ZRQueryTermFieldCodeSeries = QStringLiteral("SE");
inline const QString ZRQueryTermFieldCodeTopic = QStringLiteral("TS");
inline const QString ZRQueryTermFieldCodeGroupAuthor = QStringLiteral("GA");
inline const QString ZRQueryTermFieldCodeOrganization = QStringLiteral("ORG");
inline const QString ZRQueryTermFieldCodeSubOrganization = QStringLiteral("SBORG");
inline const QString ZRQueryTermFieldCodeCity = QStringLiteral("CI");
inline const QString ZRQueryTermFieldCodeCountry = QStringLiteral("CU");
inline const QString ZRQueryTermFieldCodeWOSID = QStringLiteral("UT");
inline const QString ZRQueryTermFieldCodeVenue = QStringLiteral("VE");
inline const QString ZRQueryTermFieldCodeCitekey = QStringLiteral("CK");
inline const QString ZRQueryTermFieldCodeOpenAccess = QStringLiteral("OPEN");
inline const QString ZRQueryTermFieldCodeLatest = QStringLiteral("LATEST");
