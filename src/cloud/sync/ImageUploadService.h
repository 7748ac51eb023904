#pragma once

#include "core/Script.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Uploads the pictures of a script to the cloud, one after another, and
// deletes cloud pictures.
//
// Contract the synchronisation relies on:
// - uploadScriptImages(script, names) uploads the named image files one after
//   another, emitting imageUploadProgress(current, total, fileName) with
//   current 0 before the first and the count done after each, and returns
//   false at the first failed upload (true for an empty
//   list); lastError() then says why.
// - Everything runs on the GUI thread.
//
// Every operation blocks its caller in a local event loop until the reply to
// its own request arrives (matched by the cloud client's request id, never by
// endpoint) or its time limit passes. The wait processes timers and network
// replies but no user input, and an operation started while another one
// waits is refused, so one batch cannot reset another.
//
// Only stored image names (a digest and an image suffix, no folder) are
// uploaded, and only from the user's images folders: a name that is a path is
// refused, whatever the script says.
class ImageUploadService : public QObject {
    Q_OBJECT
public:
    explicit ImageUploadService(QObject *parent = nullptr);
    ~ImageUploadService() override;

    virtual bool uploadScriptImages(const Script &script, const QStringList &imageFiles);
    bool uploadScriptImages(const Script &script);
    bool uploadSingleImage(const QString &fileName);
    bool deleteSingleImage(const QString &fileName);
    bool deleteImages(const QStringList &fileNames);
    bool processScriptImageChanges(const QStringList &toUpload, const QStringList &toDelete);
    void cleanupAfterScriptSaveFailed();

    QString lastError() const { return m_lastError; }
    // The names uploaded by the last batch, in order (kept after a failure).
    QStringList uploadedImages() const { return m_uploadedImages; }
    bool isBusy() const { return m_busy; }

    // The content type an image is sent with, from its suffix.
    static QString contentTypeFor(const QString &fileName);
    // Whether a delete may be asked for: 32 hex digits, ".", jpg/png/webp.
    static bool isDeletableImageName(const QString &fileName);

    // Scales the waits (30 s per upload, 15 s per delete); 1.0 in the program.
    // For tests that must cross a time limit without waiting for it.
    void setTimeScale(double scale);

    static constexpr int kUploadWaitMs = 30000;
    static constexpr int kDeleteWaitMs = 15000;

signals:
    void imageUploadProgress(int current, int total, const QString &fileName);
    void imageUploadCompleted();
    void imageUploadFailed(const QString &error);

protected:
    QString m_lastError;

private:
    void resetBatch();
    // Uploads the names one by one with progress; false at the first failure.
    bool uploadList(const QStringList &names, QString *failedName);
    bool uploadOne(const QString &fileName);
    bool deleteOne(const QString &fileName);
    int scaled(int ms) const;

    QStringList m_pendingImages;
    QStringList m_uploadedImages;
    int m_totalCount = 0;
    int m_uploadedCount = 0;
    bool m_completed = false;
    bool m_busy = false;
    double m_timeScale = 1.0;
};
