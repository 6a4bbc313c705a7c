#include "WebViewLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>
#include <QWidget>

// Qt's own setter of the context every other OpenGL context shares with; the
// web engine renders in contexts that share with it. Exported by QtGui, not
// declared in its public headers.
void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

using CreateWebViewFunction = QWidget *(*)(QWidget *);

// The web engine wants a shared OpenGL context from the start of the program;
// made here instead, once, just before the engine is loaded.
void EnsureShareContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    context->create();
    qt_gl_set_global_share_context(context);
}

CreateWebViewFunction Factory()
{
    static CreateWebViewFunction factory = [] {
        EnsureShareContext();
        const QString besideExecutable =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libparlane_webview.so"));
        for (const QString &name : {besideExecutable, QStringLiteral("parlane_webview")}) {
            QLibrary library(name);
            if (auto create = reinterpret_cast<CreateWebViewFunction>(library.resolve("ParlaneCreateWebView")))
                return create;
        }
        qWarning("The web view library parlane_webview could not be loaded: no web page can be shown");
        return CreateWebViewFunction(nullptr);
    }();
    return factory;
}

} // namespace

QWidget *CreateWebView(QWidget *parent)
{
    const CreateWebViewFunction create = Factory();
    return create ? create(parent) : nullptr;
}
