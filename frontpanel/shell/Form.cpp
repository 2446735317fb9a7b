#include "Form.h"

void Form::setupUi(QWidget* widget)
{
    widget->resize(800, 480);
    auto make = [widget](int x, int y, int w, int h) {
        auto* l = new QLabel(widget);
        l->setGeometry(x, y, w, h);
        return l;
    };
    pixlabel = make(29, 94, 50, 50);
    pixlabel_2 = make(29, 159, 50, 50);
    pixlabel_3 = make(29, 225, 50, 50);
    pixlabel_4 = make(29, 290, 50, 50);
    pixlabel_5 = make(29, 355, 50, 50);
    pixlabel_6 = make(20, 400, 50, 50);
    label2 = make(110, 161, 660, 44);
    label3 = make(110, 227, 660, 44);
    label4 = make(110, 292, 660, 44);
    label5 = make(110, 357, 660, 44);
    label6 = make(90, 390, 651, 60);
    label = make(110, 96, 660, 44);
    label_41 = make(113, 24, 381, 52);
    label_42 = make(509, 24, 271, 52);
    label_7 = make(29, 24, 52, 52);
}
