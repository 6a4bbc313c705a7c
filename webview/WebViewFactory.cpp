// The one entry point the rest of the program looks up in this library,
// which it loads only when a web page is first shown: loading the web engine
// costs start-up time that a window without a web page need not pay.

#include "QZrWebEngineView.h"

extern "C" Q_DECL_EXPORT QWidget *ParlaneCreateWebView(QWidget *parent)
{
    return new QZrWebEngineView(parent);
}
