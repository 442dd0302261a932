#pragma once

#include "ZRFoundation/export/ZRExportOperation.h"

#include <QString>

#include <optional>

class ZRComposedDate;
class ZRPublication;

// The RIS types, the numbers of the "TY" tags in table order.
enum ZRRISType : int {
    ZRRISTypeABST = 0, ZRRISTypeADVS, ZRRISTypeART, ZRRISTypeBILL, ZRRISTypeBOOK, ZRRISTypeCASE, ZRRISTypeCHAP,
    ZRRISTypeCOMP, ZRRISTypeCONF, ZRRISTypeCTLG, ZRRISTypeDATA, ZRRISTypeELEC, ZRRISTypeGEN, ZRRISTypeHEAR,
    ZRRISTypeICOMM, ZRRISTypeINPR, ZRRISTypeJOUR, ZRRISTypeMAP, ZRRISTypeMGZN, ZRRISTypeMPCT, ZRRISTypeMUSIC,
    ZRRISTypeNEWS, ZRRISTypePAMP, ZRRISTypePAT, ZRRISTypePCOMM, ZRRISTypeRPRT, ZRRISTypeSER, ZRRISTypeSLIDE,
    ZRRISTypeSOUND, ZRRISTypeSTAT, ZRRISTypeTHES, ZRRISTypeUNBILL, ZRRISTypeUNPB, ZRRISTypeVIDEO,
};

// Writes the publications as RIS records ("TY" first, "ER" last, an empty
// line after each): to the destination in UTF-8, or as the operation's result
// when there is none.
//
// Values keep their line breaks, but no line of a value can be read as a tag
// line: CR and CR LF become LF, and a line that would start with a tag ("ER  -",
// "KW  -" ...) gets a leading blank.
class ZRExportOperationRIS : public ZRExportOperation {
public:
    using ZRExportOperation::ZRExportOperation;

    QString className() const override { return QStringLiteral("ZRExportOperationRIS"); }
    void performOperation() override;

    static int risTypeForPublication(const ZRPublication& publication);
    // The tag of the type; "JOUR" for a number outside the table.
    static QString entryTypeForRISType(int risType);
    // Appends the record's lines after "TY" to the text being built.
    void addFieldsForPublication(ZRPublication& publication, int risType);

    // The whole text of the publications.
    QString risString();

    // The "Y1" value: only the parts of the date that are set, "2010///",
    // "2010/03//", "2010/03/15"; none without a year.
    static std::optional<QString> risDateString(const ZRComposedDate& date);
    // The value as it may stand after a tag (see above).
    static QString risValue(const QString& value);

private:
    void appendLine(const char* tag, const QString& value);

    QString m_risString;
};
