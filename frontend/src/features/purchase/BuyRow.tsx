import { ChevronRight, LoaderCircle, Minus, PackagePlus, Plus } from "lucide-react";
import type { Plan } from "../../api/types";
import { estimateText, MAX_QUANTITY, MIN_QUANTITY } from "./rules";
import type { Purchase } from "./usePurchase";

interface BuyRowProps {
  plan: Plan | null;
  busy: string;
  purchase: Purchase;
}

export function BuyRow({ plan, busy, purchase }: BuyRowProps) {
  const buying = busy === "buy";
  const disabled = buying || !plan;
  const { quantity, setQuantity } = purchase;
  return (
    <div className="home-action-row buy-row">
      <span className="home-action-icon">
        <PackagePlus size={25} />
      </span>
      <span className="home-action-copy">
        <strong>购买 Plus</strong>
        <span>{estimateText(plan, quantity)}</span>
      </span>
      <div className="quantity-control action-quantity" role="group" aria-label="购买数量">
        <button type="button" aria-label="减少购买数量" disabled={disabled} onClick={() => setQuantity(quantity - 1)}>
          <Minus size={14} />
        </button>
        <input
          type="number"
          inputMode="numeric"
          min={MIN_QUANTITY}
          max={MAX_QUANTITY}
          value={quantity}
          disabled={disabled}
          aria-label="购买数量"
          onChange={(event) => setQuantity(event.target.value)}
        />
        <button type="button" aria-label="增加购买数量" disabled={disabled} onClick={() => setQuantity(quantity + 1)}>
          <Plus size={14} />
        </button>
      </div>
      <button
        type="button"
        className="home-action-arrow"
        title="确认购买"
        aria-label="确认购买"
        disabled={disabled}
        onClick={() => void purchase.buy(plan)}
      >
        {buying ? <LoaderCircle size={18} className="spin" /> : <ChevronRight size={22} />}
      </button>
    </div>
  );
}
