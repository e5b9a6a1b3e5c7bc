#pragma once
// Building vector objects for the object view's tests.
#include <initializer_list>
#include <string>

#include "drawing/objv.h"

namespace objv_tests {

// Appends a vector object of the kind with these points and extra text,
// through the template as the mouse does (so it gets its defaults and name
// unless `extra` is given afterwards).
inline drawing::TObjvVetorial* addVector(drawing::TObjv& v, int kind, int subKind,
                                         std::initializer_list<drawing::TObjvPonto> points,
                                         const std::string* extra = nullptr) {
    v.ObjetoEmConstrucao.tipo = kind;
    v.ObjetoEmConstrucao.subTipo = subKind;
    int i = 0;
    for (const auto& p : points) drawing::GravaPontoVetor(i++, v.ObjetoEmConstrucao, p.x, p.y, 0, 0);
    v.CriaVetorDoModelo();
    auto* o = v.VetorPorIndice(v.ContaVetores() - 1);
    if (extra) drawing::PoeExtra(*o, *extra);
    return o;
}

// A link (kind 5) from object a to object b.
inline drawing::TObjvVetorial* addLink(drawing::TObjv& v, int a, int b, std::initializer_list<drawing::TObjvPonto> points) {
    auto* l = addVector(v, 5, 5, points);
    l->ligaObjetoA = a;
    l->ligaObjetoB = b;
    return l;
}

}  // namespace objv_tests
