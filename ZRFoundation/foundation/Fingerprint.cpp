// Only the std::shared_ptr interface of qpdf, none of its older pointer type.
#define POINTERHOLDER_TRANSITION 4

#include "ZRFoundation/foundation/Fingerprint.h"

#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include <QFile>
#include <QFileInfo>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zr {

namespace {

// Both limits help decide what enters the digest, so changing one can give an unchanged file a new
// fingerprint that no longer equals a stored one.
constexpr std::size_t sampleSize = 12;
constexpr int deepestForm = 8;

// A cheap test that spares other files a qpdf parse; a file that cannot be opened counts as not a
// PDF.
bool startsLikePdf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Readers accept the header anywhere in the first kilobyte.
    return file.read(1024).contains("%PDF-");
}

// The MD5 stream, fed qpdf's strings and buffers.
class Digest {
public:
    // Bytes are appended without a separator, so callers supply their own labels and line ends.
    void add(const std::string& text) { m_stream.add(text.data(), text.size()); }
    void add(const unsigned char* bytes, std::size_t count) { m_stream.add(bytes, count); }
    QString hex() { return m_stream.hex(); }

private:
    MD5Stream m_stream;
};

// Fonts and images of the pages, each once, in the order the pages use them.
class ResourceCollector {
public:
    // Walks one resource dictionary and, through its form XObjects, those nested in it; pages
    // start at depth 0. qpdf hands out the keys as a sorted set, so the order within a dictionary
    // does not depend on how the file lists them.
    void collect(QPDFObjectHandle resources, int depth)
    {
        if (!resources.isDictionary())
            return;
        QPDFObjectHandle fonts = resources.getKey("/Font");
        if (fonts.isDictionary()) {
            for (const std::string& key : fonts.getKeys())
                remember(fonts.getKey(key), &m_fonts);
        }
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary())
            return;
        for (const std::string& key : xobjects.getKeys()) {
            QPDFObjectHandle xobject = xobjects.getKey(key);
            if (!xobject.isStream())
                continue;
            QPDFObjectHandle subtype = xobject.getDict().getKey("/Subtype");
            if (subtype.isName() && subtype.getName() == "/Image") {
                remember(xobject, &m_images);
            } else if (subtype.isName() && subtype.getName() == "/Form" && depth < deepestForm && firstVisit(xobject)) {
                // The depth is tested before firstVisit, so a form first met at the limit stays
                // unmarked and can still be entered from a shallower place. The mark also ends
                // cycles of forms that refer to each other.
                collect(xobject.getDict().getKey("/Resources"), depth + 1);
            }
        }
    }

    std::vector<QPDFObjectHandle>& fonts() { return m_fonts; }
    std::vector<QPDFObjectHandle>& images() { return m_images; }

private:
    bool firstVisit(QPDFObjectHandle& object)
    {
        // A direct object has no object number to recognise it by, so it counts as new each time.
        return !object.isIndirect() || m_seen.insert(object.getObjGen()).second;
    }
    void remember(QPDFObjectHandle object, std::vector<QPDFObjectHandle>* list)
    {
        if (firstVisit(object))
            list->push_back(object);
    }

    // Shared by fonts, images and forms. The numbers serve to spot repeats and never enter the
    // digest, so renumbering objects does not matter by itself.
    std::set<QPDFObjGen> m_seen;
    std::vector<QPDFObjectHandle> m_fonts;
    std::vector<QPDFObjectHandle> m_images;
};

std::vector<QPDFObjectHandle> sample(const std::vector<QPDFObjectHandle>& all)
{
    if (all.size() <= sampleSize)
        return all;
    std::vector<QPDFObjectHandle> chosen;
    // With 30 items the indexes are 0, 2, 5, 7, 10, 12, 15, 17, 20, 22, 25 and 27. More than 12
    // items make the step larger than one, so no index repeats.
    for (std::size_t i = 0; i < sampleSize; ++i)
        chosen.push_back(all[i * all.size() / sampleSize]);
    return chosen;
}

std::string nameOf(QPDFObjectHandle dictionary, const char* key)
{
    QPDFObjectHandle value = dictionary.getKey(key);
    return value.isName() ? value.getName() : std::string();
}

std::string integerOf(QPDFObjectHandle dictionary, const char* key)
{
    // A missing or non-integer value leaves its place empty, as in "image 800x600x", instead of
    // failing.
    QPDFObjectHandle value = dictionary.getKey(key);
    return value.isInteger() ? std::to_string(value.getIntValue()) : std::string();
}

// Decoded where the filters allow, so a new compression of the same data does
// not change the digest; image codecs stay encoded, as saving keeps them.
void addStreamData(QPDFObjectHandle stream, Digest* digest)
{
    std::shared_ptr<Buffer> data;
    try {
        // Throws when a filter cannot be decoded at this level; the stored bytes are digested
        // then. If reading those throws too, pdfFingerprint catches it and gives up on the PDF
        // digest.
        data = stream.getStreamData(qpdf_dl_generalized);
    } catch (const std::exception&) {
        data = stream.getRawStreamData();
    }
    digest->add(data->getBuffer(), data->getSize());
}

QPDFObjectHandle fontProgram(QPDFObjectHandle font)
{
    // A composite font keeps its descriptor in its descendant font, so the search moves there
    // first.
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (descendants.isArray() && descendants.getArrayNItems() > 0)
        font = descendants.getArrayItem(0);
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    if (!descriptor.isDictionary())
        return QPDFObjectHandle::newNull();
    for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
        QPDFObjectHandle program = descriptor.getKey(key);
        if (program.isStream())
            return program;
    }
    return QPDFObjectHandle::newNull();
}

// The PDF fingerprint, or a null string when the file cannot be read as a PDF
// or offers nothing document-specific to digest.
QString pdfFingerprint(const QString& path)
{
    // One handler covers parsing and digesting: an error at any point discards the partial digest,
    // and the caller falls back to the MD5 of the file.
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(path).constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        ResourceCollector collector;
        // getAttribute also finds resources that a page inherits from its parents in the page
        // tree; `false` asks for no private copy, as nothing is changed here.
        for (QPDFPageObjectHelper& page : pages)
            collector.collect(page.getAttribute("/Resources", false), 0);

        Digest digest;
        // Set once a font program or an image has been digested. Page count and font names alone
        // would make two unrelated one-page letters in plain Helvetica look the same.
        bool specific = false;
        digest.add("pages " + std::to_string(pages.size()) + "\n");
        for (QPDFObjectHandle font : sample(collector.fonts())) {
            if (!font.isDictionary())
                continue;
            digest.add("font " + nameOf(font, "/Subtype") + " " + nameOf(font, "/BaseFont") + "\n");
            QPDFObjectHandle program = fontProgram(font);
            if (program.isStream()) {
                addStreamData(program, &digest);
                specific = true;
            }
        }
        for (QPDFObjectHandle image : sample(collector.images())) {
            QPDFObjectHandle dictionary = image.getDict();
            digest.add("image " + integerOf(dictionary, "/Width") + "x" + integerOf(dictionary, "/Height") + "x"
                + integerOf(dictionary, "/BitsPerComponent") + "\n");
            addStreamData(image, &digest);
            specific = true;
        }
        return specific ? digest.hex() : QString();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

QString fingerprintAtPath(const QString& path, const QString& knownMD5)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return {};
    // A known MD5 does not spare a PDF the parsing, because it stands in for the fallback digest
    // and not for the PDF fingerprint.
    if (startsLikePdf(path)) {
        const QString fingerprint = pdfFingerprint(path);
        if (!fingerprint.isEmpty())
            return fingerprint;
    }
    return knownMD5.isEmpty() ? md5DigestStringAtPath(path) : knownMD5;
}

} // namespace zr
