#pragma once
// The events through which the report renderer asks its host for the texts of
// the objects, the rows of the tables and the repetitions of the page.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/canvas/canvas.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"

namespace reports {

using TNotifyEvent = std::function<void(platform::Component* Sender)>;
using TOnAntesDesenha = std::function<void(platform::Component* Sender)>;
using TOnDepoisDesenha = std::function<void(platform::Component* Sender)>;
// x1..y2: the object's box in device pixels (all 0 in the variable pre-pass);
// objeto: the record number (1 = first object); tipo: the object type;
// rx1..ry2: the page's drawing rectangle; imagem: the target canvas.
using TOnObjeto = std::function<void(platform::Component* Sender, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                     std::int32_t y2, std::int32_t objeto, std::int32_t tipo, std::string& texto,
                                     std::string& titulo, std::int32_t rx1, std::int32_t ry1, std::int32_t rx2,
                                     std::int32_t ry2, platform::TCanvas& imagem)>;
using TOnRepeticao =
    std::function<void(platform::Component* Sender, std::int32_t vez, bool& repete, bool& pulapagina, bool& v)>;
using TOnMudaPagina =
    std::function<void(platform::Component* Sender, std::int32_t pagina, bool fimarq1, bool& MudarPagina)>;
// Sender is nullptr for the list events.
using TOnListaDORN = std::function<void(platform::Component* Sender, const std::string& nome, std::int32_t y,
                                        std::string& texto, platform::TColor& CorFundo, platform::TColor& CorTexto)>;
using TOnListaCabDORN = std::function<void(platform::Component* Sender, const std::string& nome)>;
using TOnErro = std::function<void(platform::Component* Sender, std::int32_t erro)>;

}  // namespace reports
