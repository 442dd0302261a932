/*
 * Carries one import's source (a string, an XML element, a dictionary or a URL) together with what
 * the import makes of it: a publication, its PDF, a bundle, supplemental URLs and the collection
 * node to file under. Running the operation picks one source and hands control to the matching
 * handler; the handlers here are empty, so by themselves they yield no publication. The fields
 * share one mutex, which each accessor holds just for its own read or write, so two calls in a row
 * are not one atomic step.
 */
#include "ZRFoundation/import/core/ZRImportOperation.h"

#include "ZRFoundation/import/core/ZRImporter.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/proxies/ZRCollectionProxy.h"
#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/xml/ZRXMLElement.h"

ZRImportOperation::ZRImportOperation() = default;

// Each of the four source constructors fills a single source field and leaves the others empty,
// which is what lets performOperation() tell the kinds apart.
ZRImportOperation::ZRImportOperation(const QUrl& sourceURL, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRPluginOperation(QString(), delegate, observer, false)
    , m_sourceURL(sourceURL)
{ }

ZRImportOperation::ZRImportOperation(const std::shared_ptr<ZRXMLElement>& sourceElement,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRPluginOperation(QString(), delegate, observer, false)
    , m_sourceElement(sourceElement)
{ }

ZRImportOperation::ZRImportOperation(const QVariantMap& sourceDictionary,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRPluginOperation(QString(), delegate, observer, false)
    , m_sourceDictionary(sourceDictionary)
{ }

ZRImportOperation::ZRImportOperation(const QString& sourceString, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRPluginOperation(QString(), delegate, observer, false)
    , m_sourceString(sourceString)
{ }

QString ZRImportOperation::className() const
{
    return QStringLiteral("ZRImportOperation");
}

// At most one handler runs, the first match in the order string, element, dictionary, URL. The
// string is tested with isNull(), so an empty but non-null string still goes to
// processSourceString(), while an empty dictionary counts as absent: with {} and a non-empty URL
// set, processSourceURL() runs. With no source at all the operation does nothing.
void ZRImportOperation::performOperation()
{
    if (!sourceString().isNull())
        processSourceString();
    else if (sourceElement())
        processSourceElement();
    else if (!sourceDictionary().isEmpty())
        processSourceDictionary();
    else if (!sourceURL().isEmpty())
        processSourceURL();
}

void ZRImportOperation::processSourceURL()
{ }

void ZRImportOperation::processSourceElement()
{ }

void ZRImportOperation::processSourceDictionary()
{ }

void ZRImportOperation::processSourceString()
{ }

// The publication and PDF are read at the moment of this call, so they must be set before it. The
// queued block holds a shared pointer to the operation, which keeps it alive until the node and
// tree are released.
void ZRImportOperation::processTargetCollectionNode()
{
    ZRImporter::processCollectionNode(targetCollectionNode(), publication(), pdf());
    // Let go of the node and tree only after the filing queued before.
    ZRImporter::sharedCollectionImportQueue().async(
        [self = std::static_pointer_cast<ZRImportOperation>(sharedOperation())] {
            self->setTargetCollectionNode(nullptr);
            self->setTargetCollectionTree(nullptr);
        });
}

QUrl ZRImportOperation::sourceURL() const
{
    // The return value is copied before the lock is released, so a later setSourceURL() does not
    // alter what the caller received.
    const std::lock_guard lock(m_fieldsMutex);
    return m_sourceURL;
}

void ZRImportOperation::setSourceURL(const QUrl& url)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_sourceURL = url;
}

std::shared_ptr<ZRXMLElement> ZRImportOperation::sourceElement() const
{
    // The lock covers the pointer, not the element: caller and operation share the same object
    // afterwards.
    const std::lock_guard lock(m_fieldsMutex);
    return m_sourceElement;
}

void ZRImportOperation::setSourceElement(const std::shared_ptr<ZRXMLElement>& element)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_sourceElement = element;
}

QVariantMap ZRImportOperation::sourceDictionary() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_sourceDictionary;
}

void ZRImportOperation::setSourceDictionary(const QVariantMap& dictionary)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_sourceDictionary = dictionary;
}

QString ZRImportOperation::sourceString() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_sourceString;
}

// A null string withdraws the text as a source; an empty non-null one keeps it ahead of the other
// three.
void ZRImportOperation::setSourceString(const QString& text)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_sourceString = text;
}

std::shared_ptr<ZRPublication> ZRImportOperation::publication() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_publication;
}

void ZRImportOperation::setPublication(const std::shared_ptr<ZRPublication>& publication)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_publication = publication;
}

std::shared_ptr<ZRPDF> ZRImportOperation::pdf() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_pdf;
}

void ZRImportOperation::setPdf(const std::shared_ptr<ZRPDF>& pdf)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_pdf = pdf;
}

std::shared_ptr<ZRPublication> ZRImportOperation::bundle() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_bundle;
}

void ZRImportOperation::setBundle(const std::shared_ptr<ZRPublication>& bundle)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_bundle = bundle;
}

QList<QUrl> ZRImportOperation::supplementalURLs() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_supplementalURLs;
}

void ZRImportOperation::setSupplementalURLs(const QList<QUrl>& urls)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_supplementalURLs = urls;
}

std::shared_ptr<ZRCollectionProxy> ZRImportOperation::targetCollectionNode() const
{
    const std::lock_guard lock(m_fieldsMutex);
    // The node is held weakly, so something else must own it; once that owner lets go, this
    // answers null even though a node was set.
    return m_targetCollectionNode.lock();
}

void ZRImportOperation::setTargetCollectionNode(const std::shared_ptr<ZRCollectionProxy>& node)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_targetCollectionNode = node;
}

std::shared_ptr<ZRCollectionProxyTree> ZRImportOperation::targetCollectionTree() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_targetCollectionTree;
}

void ZRImportOperation::setTargetCollectionTree(const std::shared_ptr<ZRCollectionProxyTree>& tree)
{
    // Unlike the node, the tree is owned here. Setting null gives up this operation's share, and
    // the tree is destroyed at this point if it was the last one.
    const std::lock_guard lock(m_fieldsMutex);
    m_targetCollectionTree = tree;
}

std::shared_ptr<ZRImporterOperationDelegate> ZRImportOperation::importOperationDelegate() const
{
    // Null when there is no delegate or when it does not implement the importer's interface, so
    // callers must test the result.
    return std::dynamic_pointer_cast<ZRImporterOperationDelegate>(delegate());
}

std::shared_ptr<ZRImportObserver> ZRImportOperation::importOperationObserver() const
{
    // A plain ZROperationObserver is accepted by the constructors but gives null here, as the cast
    // succeeds just for a ZRImportObserver.
    return std::dynamic_pointer_cast<ZRImportObserver>(observer());
}

QVariant ZRImportOperation::publicationResult(const std::shared_ptr<ZRPublication>& publication)
{
    // Without a publication the result is an invalid QVariant rather than a reference to null, so
    // isValid() tells the two outcomes apart.
    return publication ? ZRObjectReference::variant(publication) : QVariant();
}

// The inverse of publicationResult(), unwrapping the object reference back to a shared
// publication.
std::shared_ptr<ZRPublication> ZRImportOperation::publicationFromResult(const QVariant& result)
{
    return ZRObjectReference::fromVariant(result).shared<ZRPublication>();
}
