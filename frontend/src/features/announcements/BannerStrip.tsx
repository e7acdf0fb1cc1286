import { ChevronLeft, ChevronRight, Megaphone } from "lucide-react";
import type { Announcement } from "../../api/types";
import { bannerPositionText, clampIndex, levelClass, linkLabel } from "./rules";

interface BannerStripProps {
  banners: readonly Announcement[];
  index: number;
  onPrevious(): void;
  onNext(): void;
}

export function BannerStrip({ banners, index, onPrevious, onNext }: BannerStripProps) {
  if (banners.length === 0) return null;
  const banner = banners[clampIndex(index, banners.length)];
  return (
    <section className={`announcement-carousel ${levelClass(banner.level)}`} aria-label="公告">
      <div className="announcement-copy">
        <Megaphone size={17} aria-hidden="true" />
        <div>
          <strong>{banner.title}</strong>
          {banner.body ? <p>{banner.body}</p> : null}
          {banner.link_url ? (
            <a href={banner.link_url} target="_blank" rel="noopener noreferrer">
              {linkLabel(banner)}
            </a>
          ) : null}
        </div>
      </div>
      {banners.length > 1 ? (
        <div className="announcement-nav">
          <button type="button" aria-label="上一条公告" title="上一条公告" onClick={onPrevious}>
            <ChevronLeft size={16} aria-hidden="true" />
          </button>
          <span>{bannerPositionText(index, banners.length)}</span>
          <button type="button" aria-label="下一条公告" title="下一条公告" onClick={onNext}>
            <ChevronRight size={16} aria-hidden="true" />
          </button>
        </div>
      ) : null}
    </section>
  );
}
