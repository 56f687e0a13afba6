#pragma once

// Qt's own dialogs (file and print dialogs, message boxes, context menus) in
// the program's Spanish: Qt ships the Spanish of Spain ("fichero", "¿Desea
// reemplazarlo?"), the shop reads "archivo" and "¿Querés reemplazarlo?".

#include <QString>
#include <QTranslator>

namespace bk::app {

// Qt's Spanish with the program's wording: load Qt's translations into it as
// into any QTranslator (QTranslator::load), and every text it gives back is
// rewritten by argentineWording. "Aceptar", "Cancelar" and the rest that
// already read as the program reads stay as Qt has them.
class ArgentineWording : public QTranslator {
public:
    explicit ArgentineWording(QObject* parent = nullptr);
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};

// One of Qt's Spanish texts as the program says it: "fichero" becomes
// "archivo", the usted and tú forms of its questions and requests become the
// program's voseo ("Verifique" "Verificá", "¿Desea" "¿Querés"). A keyboard
// mnemonic ("&Nombre de fichero:") keeps its letter where the new wording
// has it, else moves to the start.
QString argentineWording(const QString& text);

}  // namespace bk::app
