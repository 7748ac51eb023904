// Script content from the store, the cloud, a team or a share: the content
// items (array and older block form), the cut into segments and the HTML
// renderings. Input: json_data NUL plain_content NUL image_files NUL
// attachment_file.

#include "core/Script.h"
#include "core/ScriptSegmentUtils.h"
#include "storage/ScriptModel.h"
#include "support/FuzzSupport.h"

#include <QJsonArray>
#include <QStringList>

namespace {

void checkSegments(const QList<Script> &segments)
{
    for (const Script &segment : segments) {
        (void)segment.contentItems();
        (void)segment.hasImages();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init(fuzzsupport::App::Gui);
    static const bool store = fuzzsupport::openUserStore(701);
    (void)store;

    const QList<QByteArray> f = fuzzsupport::fields(fuzzsupport::bytes(data, size), 4);
    Script script;
    script.title = QStringLiteral("fuzz");
    script.jsonData = QString::fromUtf8(f.at(0));
    script.plainContent = QString::fromUtf8(f.at(1));
    script.imageFiles = QString::fromUtf8(f.at(2));
    script.attachmentFile = QString::fromUtf8(f.at(3));

    const QJsonArray items = script.contentItems();
    (void)items;
    (void)ScriptSegmentUtils::containsSeparator(script);
    checkSegments(ScriptSegmentUtils::splitScript(script));
    const QStringList images = script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    checkSegments(ScriptSegmentUtils::segmentScript(script, images));

    (void)ScriptModel::cleanPlainText(script);
    (void)ScriptModel::sanitizeText(script);
    (void)ScriptModel::contentToHtml(script, true);
    (void)ScriptModel::contentToHtml(script, false);
    (void)ScriptModel::contentToHtmlInline(script);

    // Editing keeps the content readable.
    Script edited = script;
    edited.appendTextBlock(script.plainContent.left(64));
    edited.appendImageBlock(images.value(0));
    (void)edited.contentItems();
    return 0;
}
